// Play ranges end to end (a CUE track is a start and an end in a file): the
// real Sonvera binary with the board library's stand-in plays FLAC (with a
// dense seek table), WAV and DSF ranges, and the capture must be exactly the
// file's samples from the start to the end of the range. A seek command
// lands on its sample the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "PlaybackSession.h"
#include "ScratchDir.h"

namespace {

using fixtures::PcmSpec;

constexpr int kWaitMs = 30000;

// The sample at a time in milliseconds, to the nearest (halves up).
int64_t sampleAtMs(int64_t ms, int rate) { return (ms * rate + 500) / 1000; }

std::vector<int32_t> captureSamples(const std::string& capture) {
    return fixtures::capturedSamples(capture);
}

class RangeE2eTest : public ::testing::Test {
protected:
    void startService(const char* speed) { ASSERT_TRUE(session.start("range", speed)); }
    void TearDown() override {
        session.client.close();
        if (service.running()) {
            EXPECT_EQ(service.stop(), 0) << service.describe();
        }
    }
    KorvelRecord record() const { return session.record(); }
    int play(const std::string& file, int startMs, int endMs) { return session.play(file, startMs, endMs); }
    // Plays the range to its end; the capture of that play alone.
    std::string playRange(const std::string& file, int startMs, int endMs) {
        size_t before = record().capture().size();
        EXPECT_EQ(play(file, startMs, endMs), 0) << service.describe();
        EXPECT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
        return record().capture().substr(before);
    }

    ScratchDir media;
    PlaybackSession session;
    ServiceHarness& service = session.service;
    ControlClient& client = session.client;
};

// Where the first captured frame lies in the file, for the failure text.
std::string describeStart(const std::vector<int32_t>& got, const PcmSpec& spec) {
    if (got.size() < 2) return "nothing captured";
    auto all = fixtures::expectedSamples(spec, 32);
    for (int64_t f = 0; f < spec.frames; ++f)
        if (all[2 * f] == got[0] && all[2 * f + 1] == got[1])
            return "capture starts at frame " + std::to_string(f);
    return "capture starts outside the file";
}

struct PcmRangeCase {
    const char* name;
    const char* extension;
    int bits;
};

class PcmRangeTest : public RangeE2eTest, public ::testing::WithParamInterface<PcmRangeCase> {};

TEST_P(PcmRangeTest, EachRangePlaysExactlyItsSamples) {
    startService("0");
    const PcmRangeCase& c = GetParam();
    PcmSpec spec{44100, 2, c.bits, 44100 * 16};
    std::string wav = media.file("album.wav");
    fixtures::writeWav(wav, spec);
    std::string file = wav;
    if (std::string(c.extension) == "flac") {
        // A seek point every quarter second: the seek finds a frame near
        // every start.
        file = media.file("album.flac");
        ASSERT_TRUE(fixtures::runTool({"flac", "--silent", "--force", "-S", "0.25s", "-o", file, wav}));
    }
    struct Range {
        int startMs, endMs;
    } ranges[] = {{1500, 3500}, {0, 1234}, {3500, 7001}, {12345, -1}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(r.startMs) + "-" + std::to_string(r.endMs));
        std::vector<int32_t> got = captureSamples(playRange(file, r.startMs, r.endMs));
        int64_t first = sampleAtMs(r.startMs, spec.sampleRate);
        int64_t last = r.endMs > 0 ? sampleAtMs(r.endMs, spec.sampleRate) : spec.frames;
        EXPECT_EQ(static_cast<int64_t>(got.size() / 2), last - first) << describeStart(got, spec);
        EXPECT_TRUE(got == fixtures::expectedSamples(spec, 32, first, last - first))
            << describeStart(got, spec);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PcmRangeTest,
                         ::testing::Values(PcmRangeCase{"flac16", "flac", 16},
                                           PcmRangeCase{"flac24", "flac", 24},
                                           PcmRangeCase{"wav16", "wav", 16},
                                           PcmRangeCase{"wav24", "wav", 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RangeE2eTest, DsdRangePlaysExactlyItsBytesDirect) {
    service.board().write("root/zelk/setting.conf", "autoplay 0\ndigitout 0\nvolume 70\n");
    startService("0");
    std::string path = media.file("album.dsf");
    const int64_t perChannel = 352800 * 6;  // six seconds of DSD64
    fixtures::writeDsf(path, 2, perChannel);
    // DSD64 carries 352800 bytes per second and channel.
    struct Range {
        int startMs, endMs;
    } ranges[] = {{1500, 3500}, {0, 1001}, {4321, -1}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(std::to_string(r.startMs) + "-" + std::to_string(r.endMs));
        std::string capture = playRange(path, r.startMs, r.endMs);
        // Trailing zero bytes are the padding of the last transfer (the
        // pattern has no zero byte).
        size_t n = capture.size();
        while (n > 0 && capture[n - 1] == '\0') --n;
        capture.resize(n);
        int64_t first = sampleAtMs(r.startMs, 352800);
        int64_t last = r.endMs > 0 ? sampleAtMs(r.endMs, 352800) : fixtures::dsfBytesPerChannel(perChannel);
        ASSERT_EQ(static_cast<int64_t>(capture.size()), 2 * (last - first));
        for (int64_t i = first; i < last; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                // The file stores LSB first; the board takes MSB first.
                uint8_t source = fixtures::patternDsdByte(i, ch), reversed = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (source & (1 << bit)) reversed |= 0x80 >> bit;
                ASSERT_EQ(static_cast<uint8_t>(capture[2 * (i - first) + ch]), reversed)
                    << "byte " << i << " channel " << ch;
            }
        }
    }
}

TEST_F(RangeE2eTest, SeekInARangeLandsOnItsSample) {
    startService("4");
    PcmSpec spec{44100, 2, 16, 44100 * 16};
    std::string wav = media.file("seek.wav");
    fixtures::writeWav(wav, spec);
    std::string flac = media.file("seek.flac");
    ASSERT_TRUE(fixtures::runTool({"flac", "--silent", "--force", "-S", "0.25s", "-o", flac, wav}));
    const int startMs = 1500, endMs = 12000, seekMs = 4321;
    ASSERT_EQ(play(flac, startMs, endMs), 0) << service.describe();
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    Json::Value body(Json::objectValue);
    body["position"] = seekMs;  // from the start of the range
    ASSERT_TRUE(client.send("seek", body));
    ASSERT_TRUE(client.waitForNotify("seek_completed", kWaitMs)) << service.describe();
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();

    // The range from its start up to where the seek took over, then the
    // range from the seek's sample to its end.
    std::vector<int32_t> got = captureSamples(record().capture());
    int64_t first = sampleAtMs(startMs, spec.sampleRate);
    int64_t last = sampleAtMs(endMs, spec.sampleRate);
    auto before = fixtures::expectedSamples(spec, 32, first, last - first);
    int64_t prefix = 0, frames = static_cast<int64_t>(got.size() / 2);
    while (prefix < frames && got[2 * prefix] == before[2 * prefix] && got[2 * prefix + 1] == before[2 * prefix + 1])
        ++prefix;
    ASSERT_GT(prefix, 0) << describeStart(got, spec);
    ASSERT_LT(prefix, frames);
    int64_t landed = sampleAtMs(startMs + seekMs, spec.sampleRate);
    std::vector<int32_t> rest(got.begin() + 2 * prefix, got.end());
    EXPECT_TRUE(rest == fixtures::expectedSamples(spec, 32, landed, last - landed))
        << "after the seek: " << rest.size() / 2 << " frames, " << describeStart(rest, spec);
}

}  // namespace
