// The FPGA render against the board library stand-in, loaded for real from
// a temporary board root: the format set-up, volume and mute, caps, a
// missing or wrong library, refused rates and push mode. Data pulled from
// the feed while it plays is in fpga_render_stream_test.cpp.
#include "audio/FpgaRender.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FpgaFeed.h"
#include "KorvelStandIn.h"
#include "ScratchDir.h"

using namespace fpga_feed;

// Constructing the render is enough to load the library and call devSdioInit once; the state stays
// Closed until an open. The board takes an attenuation, not a volume, so the starting volume of 70
// reaches it as 255 - 220 = 35, the same value the volume curve test expects for 70.
TEST_F(FpgaRenderTest, OpensTheBoardWithTheVolumeAttenuation)
{
    CFpgaRender render(nullptr);
    EXPECT_TRUE(render.hasLibrary());
    auto init = record_.calls("devSdioInit");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].num("attenuation"), 255 - 220); // volume 70
    EXPECT_EQ(render.getVolume(), 70);
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Closed);
}

// A dsdCode of 0 passes the rate through as the board frequency. Any other code here makes the
// frequency 64 times the rate: 88200 with code 128 gives 88200 * 64 = 5644800. Codes that are 2
// higher (66, 130, 1026) give the same frequency and are read back without the extra 2.
TEST_F(FpgaRenderTest, FormatSetUpForPcmAndDsdRates)
{
    struct Case {
        int rate;
        int dsdCode;
        long long frequency;
        bool dsd;
        int codeAfter;
    };
    const std::vector<Case> cases = {
        {44100, 0, 44100, false, 0},      {48000, 0, 48000, false, 0},
        {96000, 0, 96000, false, 0},      {192000, 0, 192000, false, 0},
        {768000, 0, 768000, false, 0},    {32000, 0, 32000, false, 0},
        {44100, 64, 2822400, true, 64},   {44100, 66, 2822400, true, 64},
        {88200, 128, 5644800, true, 128}, {88200, 130, 5644800, true, 128},
        {176400, 256, 11289600, true, 256}, {352800, 512, 22579200, true, 512},
        {705600, 1024, 45158400, true, 1024}, {705600, 1026, 45158400, true, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " code " + std::to_string(c.dsdCode));
        // A new render for each case starts with no rate set. The record keeps growing across
        // cases, which is why the checks look at the last devSetFreq call.
        CFpgaRender render(nullptr);
        ASSERT_EQ(render.openAudioRenderExt(c.rate, 16, 2, c.dsdCode), 0);
        auto set = record_.calls("devSetFreq");
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(set.back().num("freq"), c.frequency);
        EXPECT_GT(set.back().result, 0);
        // The board's answer to devSetFreq is the transfer size in bytes, and the render takes it
        // as its buffer size. An answer of 0 means the rate was refused.
        EXPECT_EQ(render.getBufferSize(), set.back().result);
        EXPECT_EQ(render.getDeviceRate(), c.frequency);
        EXPECT_EQ(render.isDsd(), c.dsd);
        EXPECT_EQ(render.getDsdCode(), c.codeAfter);
        EXPECT_EQ(render.getRenderState(), CFpgaRender::Opened);
        StopAndClose(render);
        EXPECT_EQ(render.getRenderState(), CFpgaRender::Closed);
        // Closing also clears the DSD flag, so a later PCM open does not inherit it.
        EXPECT_FALSE(render.isDsd());
    }
}

// The render remembers the last rate the board accepted and calls devSetFreq only when the rate
// differs. Reopening at 44100 therefore adds no call and must keep the earlier transfer size,
// while 96000 adds a second call.
TEST_F(FpgaRenderTest, OpeningAtTheSameRateKeepsTheTransferSize)
{
    CFpgaRender render(nullptr);
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    int size = render.getBufferSize();
    // Opening an open render returns 0 like a success but ignores the new format, so a caller has
    // to stop and close before changing the rate.
    EXPECT_EQ(render.openAudioRenderExt(96000, 32, 2, 0), 0) << "already open: nothing changes";
    EXPECT_EQ(render.getDeviceRate(), 44100);
    StopAndClose(render);
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    EXPECT_EQ(render.getBufferSize(), size);
    EXPECT_EQ(FrequenciesSet(), (std::vector<long long>{44100}));
    StopAndClose(render);
    ASSERT_EQ(render.open(96000, 32, 2), 0);
    EXPECT_EQ(FrequenciesSet(), (std::vector<long long>{44100, 96000}));
    StopAndClose(render);
}

// Calls made in the wrong state are ignored, and only start reports it, with -1. Stop, then close,
// is the way back from Opened; close alone leaves the render open.
TEST_F(FpgaRenderTest, OperationsOutsideTheirStatesDoNothing)
{
    CFpgaRender render(nullptr);
    EXPECT_EQ(render.start(), -1) << "not open";
    render.pause();
    render.stop();
    render.Flush();
    render.close();
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    render.pause(); // only while playing
    render.Flush(); // only while paused
    render.close(); // only after a stop
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Opened);
    EXPECT_TRUE(render.isOpened());
    StopAndClose(render);
    // The whole list is compared, so a board call made by one of the ignored operations would show
    // up as an extra entry.
    EXPECT_EQ(record_.controlCalls(),
              (std::vector<std::string>{"devSdioInit", "devSetFreq", "devQuitWrite",
                                        "devPausePlay", "devStopPlay"}));
}

// Attenuation falls as the volume rises. The render stores the volume as given and limits only
// what it sends: 150 is read back as 150 but sends 19, as 100 does, and -5 sends 255, as 0 does.
TEST_F(FpgaRenderTest, VolumeCurveReachesTheBoard)
{
    struct Case {
        int volume;
        long long attenuation;
    };
    const std::vector<Case> cases = {
        {0, 255}, {1, 219}, {9, 124}, {10, 119}, {25, 80}, {50, 50}, {70, 35},
        {99, 20}, {100, 19}, {150, 19}, {-5, 255},
    };
    CFpgaRender render(nullptr);
    int minVolume = -1, maxVolume = -1;
    render.getVolumeRange(minVolume, maxVolume);
    EXPECT_EQ(minVolume, 0);
    EXPECT_EQ(maxVolume, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE("volume " + std::to_string(c.volume));
        render.setVolume(c.volume);
        EXPECT_EQ(render.getVolume(), c.volume);
        auto calls = record_.calls("devSetVolume");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().num("attenuation"), c.attenuation);
        EXPECT_EQ(FpgaAttenuationForVolume(c.volume), c.attenuation);
    }
    // Each setVolume makes one board call, even when the attenuation is unchanged, as from 100 to
    // 150.
    EXPECT_EQ(record_.calls("devSetVolume").size(), cases.size());

    // Any non-zero flag mutes and reaches the board as 1, so 5 is sent as 1.
    const std::vector<std::pair<int, long long>> mutes = {{1, 1}, {0, 0}, {5, 1}, {0, 0}};
    for (const auto& m : mutes) {
        render.setMute(m.first);
        EXPECT_EQ(render.isMuted(), m.second == 1);
        EXPECT_EQ(record_.calls("devSetMute").back().num("mute"), m.second);
    }
}

// One render serves all the cases, so getCaps has to read the variable at each call. A trailing
// space is accepted, but a trailing letter, a value that is zero or negative, or one too large for
// an int falls back to 768000.
TEST_F(FpgaRenderTest, CapsFollowTheMaximumRateSetting)
{
    struct Case {
        const char* value; // null: unset
        int maxRate;
    };
    const std::vector<Case> cases = {
        {nullptr, 768000}, {"", 768000},       {"192000", 192000}, {"384000", 384000},
        {"96000 ", 96000}, {"abc", 768000},    {"-5", 768000},     {"0", 768000},
        {"384000x", 768000}, {"99999999999", 768000},
    };
    CFpgaRender render(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Declared outside the branches so that the setting lasts until the end of the iteration,
        // past the getCaps call.
        std::unique_ptr<ScopedEnv> env;
        if (c.value != nullptr) {
            env = std::make_unique<ScopedEnv>("SUPPORT_MAX_SAMPLE_RATE", c.value);
        } else {
            env = std::make_unique<ScopedEnv>("SUPPORT_MAX_SAMPLE_RATE", "");
            unsetenv("SUPPORT_MAX_SAMPLE_RATE");
        }
        int maxRate = 0, minRate = 0, ch1 = 0, ch2 = 0, bits1 = 0, bits2 = 0;
        EXPECT_EQ(render.getCaps(maxRate, minRate, ch1, ch2, bits1, bits2), 0);
        EXPECT_EQ(maxRate, c.maxRate);
        EXPECT_EQ(minRate, 32000);
        EXPECT_EQ(ch1, 2);
        EXPECT_EQ(ch2, 2);
        EXPECT_EQ(bits1, 32);
        EXPECT_EQ(bits2, 32);
    }
}

TEST_F(FpgaRenderTest, MissingLibraryFailsTheOpen)
{
    // The file has to go before the render is built, because the constructor loads the library.
    unlink((board_.path() + "/work/libs/lib/libkorvel.so").c_str());
    FeedCallback feed(1000);
    CFpgaRender render(&feed);
    EXPECT_FALSE(render.hasLibrary());
    EXPECT_EQ(render.open(44100, 32, 2), -3);
    EXPECT_EQ(render.start(), -1);
    // Volume and mute are still kept in the render without a board, while open fails with -3 and
    // nothing is taken from the feed.
    render.setVolume(40);
    EXPECT_EQ(render.getVolume(), 40);
    render.setMute(1);
    EXPECT_TRUE(render.isMuted());
    EXPECT_EQ(render.write(reinterpret_cast<const uint8_t*>("abcd"), 4), -1);
    EXPECT_EQ(feed.given(), 0u);
}

TEST_F(FpgaRenderTest, LibraryWithoutItsEntryPointsIsNotUsed)
{
    // A real shared library that is not the board's: the C maths library.
    void* cosine = dlsym(RTLD_DEFAULT, "cos");
    ASSERT_NE(cosine, nullptr);
    Dl_info info;
    // dladdr gives the path of the loaded file that holds cos, so the test needs no fixed library
    // path. It returns 0 on failure, unlike most C calls.
    ASSERT_NE(dladdr(cosine, &info), 0);
    std::string link = board_.path() + "/work/libs/lib/libkorvel.so";
    unlink(link.c_str());
    ASSERT_EQ(symlink(info.dli_fname, link.c_str()), 0);
    // This file does load as a library, so the null result comes from the missing entry points.
    EXPECT_EQ(FpgaLibraryLoad("ALL", link.c_str()), nullptr);
    CFpgaRender render(nullptr);
    EXPECT_FALSE(render.hasLibrary());
    EXPECT_EQ(render.open(44100, 32, 2), -3);

    // Not a library at all.
    unlink(link.c_str());
    // The link is removed first because writing through it would reach the real maths library.
    board_.write("work/libs/lib/libkorvel.so", "not a library");
    CFpgaRender other(nullptr);
    EXPECT_FALSE(other.hasLibrary());
    EXPECT_EQ(other.open(44100, 32, 2), -3);
}

TEST_F(FpgaRenderTest, RefusedRateFailsTheOpen)
{
    // The second entry is a board frequency, not a sample rate: 88200 with code 128 asks for 88200
    // * 64 = 5644800.
    ScopedEnv refuse("KORVEL_REFUSE_FREQ", "96000,5644800");
    FeedCallback feed(1000);
    CFpgaRender render(&feed);
    EXPECT_EQ(render.open(96000, 32, 2), -1);
    EXPECT_FALSE(render.isOpened());
    EXPECT_EQ(render.openAudioRenderExt(88200, 16, 2, 128), -1);
    EXPECT_FALSE(render.isOpened());
    // The board is asked again at the next open of the same rate.
    EXPECT_EQ(render.open(96000, 32, 2), -1);
    // The third entry shows that a refused rate is not remembered as the current one; otherwise
    // the repeated open at 96000 would skip the board.
    EXPECT_EQ(FrequenciesSet(), (std::vector<long long>{96000, 5644800, 96000}));
    for (const auto& c : record_.calls("devSetFreq"))
        EXPECT_EQ(c.result, 0);
    // Another rate still works.
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(feed.waitCompleted());
    StopAndClose(render);
}

// Written data collects until a whole transfer is full, and the rest waits for the next write. The
// loop keeps its own model of this in pending and expected and compares it with the board's record
// after each step.
TEST_F(FpgaRenderTest, PushModeWritesWholeTransfers)
{
    CFpgaRender render(nullptr);
    render.setPushMode(1);
    EXPECT_EQ(render.getPushMode(), 1);
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    const int size = render.getBufferSize();
    const uint8_t probe[4] = {1, 2, 3, 4};
    EXPECT_EQ(render.write(probe, 4), -1) << "not playing yet";
    ASSERT_EQ(render.start(), 0);

    struct Step {
        int length;   // -1: flush with null data
        int writes;   // transfers after the step
    };
    // Lengths relative to the transfer size.
    const std::vector<Step> steps = {
        {100, 0},
        {size - 100 - 1, 0},   // one short of a transfer
        {1, 1},                // exactly completes it
        {size - 1, 1},
        {1, 2},
        {size * 3 + size / 2, 5}, // larger than a buffer: several transfers
        {-1, 6},               // flush the half transfer
        {0, 6},
        {-1, 7},               // flushing nothing still sends a zero transfer
    };
    std::string expected;
    // Offset into the pattern, carried across steps so that lost, repeated or reordered bytes show
    // up in the final comparison.
    uint64_t fed = 0;
    uint32_t bytes = 0;
    std::string pending;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.length < 0) {
            // The null pointer asks for the flush, not the zero length: the {0, 6} step passes a
            // valid pointer with length 0 and sends nothing.
            EXPECT_EQ(render.write(nullptr, 0), 0);
            // A flush sends a full transfer padded with zeros, but only the real bytes are
            // counted: size / 2 for the half transfer and 0 for the empty flush.
            bytes += static_cast<uint32_t>(pending.size());
            expected += pending + std::string(size - pending.size(), '\0');
            pending.clear();
        } else {
            std::string data = Pattern(fed, static_cast<uint64_t>(s.length));
            fed += static_cast<uint64_t>(s.length);
            EXPECT_EQ(render.write(reinterpret_cast<const uint8_t*>(data.data()), s.length),
                      s.length);
            pending += data;
            while (pending.size() >= static_cast<size_t>(size)) {
                expected += pending.substr(0, size);
                pending.erase(0, size);
                // Bytes count when their transfer goes out, not when they are accepted, so after
                // the first write of 100 the total is still 0.
                bytes += static_cast<uint32_t>(size);
            }
        }
        EXPECT_EQ(record_.calls("devWriteSdioData").size(), static_cast<size_t>(s.writes));
        EXPECT_EQ(render.getBytesWritten(), bytes);
    }
    EXPECT_TRUE(record_.capture() == expected);
    // A negative length is refused even while playing.
    EXPECT_EQ(render.write(probe, -4), -1);
    StopAndClose(render);
    EXPECT_EQ(render.write(probe, 4), -1);
}
