// The AirPlay receiver's parts that need no sender: the DMAP track reader,
// the settings, the volume curve, the log limit and the conversion bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "airplay/AirPlaySession.h"
#include "airplay/AppleAirPlayService.h"
#include "airplay/Dmap.h"
#include "airplay/LogLimiter.h"
#include "media/Metadata.h"

namespace {

std::string item(const std::string& tag, const std::string& value, long declared = -1)
{
    const uint32_t n = declared < 0 ? uint32_t(value.size()) : uint32_t(declared);
    std::string out = tag;
    for (int i = 0; i < 4; ++i) out += char(n >> (24 - 8 * i));
    return out + value;
}

struct DmapCase {
    const char* name;
    std::string block;
    const char* title;
    const char* artist;
    const char* album;
};

TEST(AirplayDmapTest, ReadsTrackTextsAndSurvivesBadBlocks)
{
    const std::string longTitle(300, 'x');
    const std::string track = item("minm", "Song") + item("asar", "Band") + item("asal", "Record");
    const DmapCase cases[] = {
        {"container", item("mlit", track), "Song", "Band", "Record"},
        {"upper-case tags", item("MLIT", item("MINM", "Loud") + item("ASAR", "Caps")), "Loud", "Caps", ""},
        {"skipped tags", item("mlit", item("asgn", "Jazz") + item("ascp", "Him") + item("minm", "T")), "T", "", ""},
        {"value cut to 255", item("minm", longTitle), "", "", ""},
        {"value past the block", item("asar", "A") + item("minm", "short", 1000), "", "A", ""},
        {"header cut off", item("asal", "B") + std::string("min"), "", "", "B"},
        {"empty value", item("minm", ""), "", "", ""},
        {"huge length", item("minm", "x", 0xffffffffL), "", "", ""},
    };
    for (const DmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMetadata metadata;
        metadata.setAlbumArtUrl("http://old/cover.jpg");
        metadata.clear();
        ReadDmapTrack(reinterpret_cast<const uint8_t*>(c.block.data()), c.block.size(), metadata);
        if (std::string(c.name) == "value cut to 255") {
            EXPECT_EQ(metadata.getTitle(), longTitle.substr(0, kDmapMaxText));
        } else {
            EXPECT_EQ(metadata.getTitle(), c.title);
        }
        EXPECT_EQ(metadata.getArtist(), c.artist);
        EXPECT_EQ(metadata.getAlbum(), c.album);
    }
}

class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name)
    {
        const char* v = getenv(name);
        had_ = v != nullptr;
        if (had_) old_ = v;
    }
    ~EnvGuard()
    {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }
    void set(const char* value)
    {
        if (value) setenv(name_, value, 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(AirplaySettingsTest, PortAndCoverPathFromTheEnvironment)
{
    EnvGuard port("AIRPLAY_PORT");
    const struct {
        const char* value;
        int port;
    } ports[] = {{nullptr, 5000}, {"0", 5000}, {"abc", 5000}, {"7000", 7000}, {"70000", 70000 % 65536},
                 {"65536", 5000}};
    for (const auto& p : ports) {
        SCOPED_TRACE(p.value ? p.value : "unset");
        port.set(p.value);
        EXPECT_EQ(CAppleAirPlayService::PortFromEnvironment(), p.port);
    }
    EnvGuard cover("ART_COVER_PATH");
    cover.set("/tmp/c");
    EXPECT_EQ(CAppleAirPlayService::CoverPathFromEnvironment(), "/tmp/c/airplay_cover.jpg");
    cover.set("/tmp/c/");
    EXPECT_EQ(CAppleAirPlayService::CoverPathFromEnvironment(), "/tmp/c/airplay_cover.jpg");
}

TEST(AirplaySettingsTest, ReceiverWithoutAKeyStaysInactive)
{
    EnvGuard key("AIRPLAY_KEY_FILE");
    key.set("/nonexistent/airport.key");
    CAppleAirPlayService receiver;
    EXPECT_EQ(receiver.init(), -1);
    receiver.start();  // does nothing after a failed init
    EXPECT_EQ(receiver.getState(), 0);
    receiver.stop();
}

TEST(AirplayVolumeTest, DecibelsToPercent)
{
    const struct {
        float db;
        int percent;
    } cases[] = {{0.0f, 100}, {-6.0f, 50}, {-20.0f, 10}, {-30.0f, 3}, {-144.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(AirPlaySession::VolumePercentForDb(c.db), c.percent);
    }
}

TEST(AirplayLogLimiterTest, LetsABurstThroughThenCountsWhatItDropped)
{
    LogLimiter limiter(3, 1000);
    long suppressed = 0;
    int allowed = 0;
    for (int i = 0; i < 1000; ++i)
        if (limiter.allow(5000, suppressed)) ++allowed;
    EXPECT_EQ(allowed, 3);
    ASSERT_TRUE(limiter.allow(6000, suppressed));
    EXPECT_EQ(suppressed, 997);
    ASSERT_TRUE(limiter.allow(6001, suppressed));
    EXPECT_EQ(suppressed, 0);
}

// A session without an output still converts: blocks of every size stay
// inside its 16 KiB buffer (the address sanitizer checks the writes).
TEST(AirplaySessionTest, BlocksOfAnySizeStayInsideTheBuffer)
{
    AirPlaySession session;
    session.begin(nullptr, 16, 2, 44100);
    EXPECT_FALSE(session.hasRender());
    EXPECT_FALSE(session.holdsOutputLock());
    for (size_t bytes : {size_t(4), size_t(1408), size_t(8188), size_t(8192), size_t(16384), size_t(65536),
                         size_t(7)}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> block(bytes, 0x5a);
        session.feed(block.data(), block.size());
        EXPECT_LT(session.pendingBytes(), AirPlaySession::kPcmBufferSize);
    }
    EXPECT_EQ(session.setVolumeDb(-20.0f), -1);  // no render: nothing set
    session.flush();
    EXPECT_EQ(session.pendingBytes(), 0);
    session.end();
}

// A resampling sender (22050 Hz) doubles the frames: still inside the buffer.
TEST(AirplaySessionTest, ResampledInputStaysInsideTheBuffer)
{
    AirPlaySession session;
    session.begin(nullptr, 16, 2, 22050);
    std::vector<uint8_t> block(16384, 0x11);
    for (int i = 0; i < 8; ++i) {
        session.feed(block.data(), block.size());
        EXPECT_LT(session.pendingBytes(), AirPlaySession::kPcmBufferSize);
    }
    session.end();
}

}  // namespace
