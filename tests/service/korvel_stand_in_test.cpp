// The board library stand-in on its own: transfer sizes, pacing, pause and
// quit, refusals and its records.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "KorvelBoardTest.h"
#include "KorvelStandIn.h"
#include "ScratchDir.h"
#include "audio/FpgaRender.h"

namespace {

using Clock = std::chrono::steady_clock;

class KorvelStandInTest : public KorvelBoardTest {
protected:
    void SetUp() override
    {
        lib_ = FpgaLibraryLoad("ALL", KorvelLibraryPath().c_str());
        ASSERT_NE(lib_, nullptr);
    }

    void TearDown() override
    {
        if (lib_ != nullptr) {
            lib_->devSdioClose();
            FpgaLibraryUnload(lib_);
        }
    }

    std::vector<uint8_t> Block(int size, uint8_t seed)
    {
        std::vector<uint8_t> b(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i)
            b[i] = static_cast<uint8_t>(seed + i * 3);
        return b;
    }

    FpgaDeviceLibrary* lib_ = nullptr;
};

} // namespace

TEST_F(KorvelStandInTest, TransferSizeFitsTheFrequency)
{
    lib_->devSdioInit(35);
    struct Case {
        int freq;
        int size;
    };
    const std::vector<Case> cases = {
        // PCM: 20 ms of 32-bit stereo frames.
        {44100, 7056},   {48000, 7680},   {96000, 15360},   {192000, 30720},
        {768000, 122880}, {32000, 5120},  {8000, 1280},
        // DSD bit rates: 20 ms of two one-bit channels.
        {2822400, 14112}, {5644800, 28224}, {11289600, 56448}, {22579200, 112896},
        {45158400, 225792},
        // Refused.
        {0, 0}, {-44100, 0}, {7999, 0}, {768001, 0}, {1411200, 0}, {2822401, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freq);
        EXPECT_EQ(lib_->devSetFreq(c.freq), c.size);
        auto calls = record_.calls("devSetFreq");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().num("freq"), c.freq);
        EXPECT_EQ(calls.back().result, c.size);
    }
}

TEST_F(KorvelStandInTest, InjectedRefusals)
{
    {
        ScopedEnv refuse("KORVEL_REFUSE_FREQ", "44100, 2822400");
        lib_->devSdioInit(0);
        EXPECT_EQ(lib_->devSetFreq(44100), 0);
        EXPECT_EQ(lib_->devSetFreq(2822400), 0);
        EXPECT_EQ(lib_->devSetFreq(48000), 7680);
        std::vector<uint8_t> b = Block(7680, 1);
        EXPECT_EQ(lib_->devWriteSdioData(b.data()), 7680);
        EXPECT_EQ(lib_->devSetFreq(44100), 0);
        EXPECT_EQ(lib_->devWriteSdioData(b.data()), -1) << "no frequency set";
    }
    {
        ScopedEnv refuse("KORVEL_REFUSE_FREQ", "all");
        lib_->devSdioInit(0); // settings are read when the board opens
        EXPECT_EQ(lib_->devSetFreq(48000), 0);
        EXPECT_EQ(lib_->devSetFreq(5644800), 0);
    }
}

TEST_F(KorvelStandInTest, RecordsCallsAndBytes)
{
    lib_->devSdioInit(35);
    ASSERT_EQ(lib_->devSetFreq(44100), 7056);
    lib_->devSetPlay(1);
    std::vector<uint8_t> a = Block(7056, 10), b = Block(7056, 99);
    lib_->devWriteSdioData(a.data());
    lib_->devWriteSdioData(b.data());
    lib_->devSetVolume(80);
    lib_->devSetMute(1);
    lib_->devPausePlay();
    lib_->devResumePlay();
    lib_->devQuitWrite();
    lib_->devStopPlay(0);
    lib_->devSdioClose();

    std::vector<std::string> names;
    for (const auto& c : record_.calls())
        names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"devSdioInit", "devSetFreq", "devSetPlay",
                                               "devWriteSdioData", "devWriteSdioData",
                                               "devSetVolume", "devSetMute", "devPausePlay",
                                               "devResumePlay", "devQuitWrite", "devStopPlay",
                                               "devSdioClose"}));
    auto writes = record_.calls("devWriteSdioData");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].num("offset"), 0);
    EXPECT_EQ(writes[1].num("offset"), 7056);
    EXPECT_EQ(writes[1].num("size"), 7056);
    EXPECT_EQ(record_.calls("devSdioInit")[0].num("attenuation"), 35);
    EXPECT_EQ(record_.calls("devSetVolume")[0].num("attenuation"), 80);
    EXPECT_EQ(record_.calls("devSetMute")[0].num("mute"), 1);
    EXPECT_EQ(record_.calls("devStopPlay")[0].num("at"), 14112);

    std::string expected(a.begin(), a.end());
    expected.append(b.begin(), b.end());
    EXPECT_TRUE(record_.capture() == expected);
    EXPECT_TRUE(record_.wavFiles().empty()) << "WAV files only when asked for";

    // Opening the board again appends to the same record.
    lib_->devSdioInit(0);
    ASSERT_EQ(lib_->devSetFreq(44100), 7056);
    lib_->devWriteSdioData(a.data());
    EXPECT_EQ(record_.calls("devWriteSdioData").back().num("offset"), 14112);
    EXPECT_EQ(record_.capture().size(), 3u * 7056u);
}

TEST_F(KorvelStandInTest, OutputFolderIsASetting)
{
    std::string dir = board_.file("elsewhere/records");
    ScopedEnv output("KORVEL_OUTPUT_DIR", dir);
    lib_->devSdioInit(0);
    ASSERT_EQ(lib_->devSetFreq(48000), 7680);
    std::vector<uint8_t> b = Block(7680, 5);
    lib_->devWriteSdioData(b.data());
    KorvelRecord there(dir);
    EXPECT_EQ(there.calls("devWriteSdioData").size(), 1u);
    EXPECT_EQ(there.capture().size(), 7680u);
    EXPECT_FALSE(ScratchDir::exists(record_.logPath()));
}

TEST_F(KorvelStandInTest, WavFilesHoldWhatWasPlayedWithVolumeAndMute)
{
    ScopedEnv wav("KORVEL_WAV", "1");
    lib_->devSdioInit(0);
    ASSERT_EQ(lib_->devSetFreq(48000), 7680);
    std::vector<int32_t> samples(7680 / 4);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int32_t>((i * 2654435761u) & 0x7fffffff) - 0x40000000;
    auto bytes = reinterpret_cast<const unsigned char*>(samples.data());
    lib_->devWriteSdioData(bytes); // full volume
    lib_->devSetMute(1);
    lib_->devWriteSdioData(bytes); // silent
    lib_->devSetMute(0);
    lib_->devSetVolume(12); // 6 dB down
    lib_->devWriteSdioData(bytes);
    lib_->devSetVolume(0);
    ASSERT_EQ(lib_->devSetFreq(96000), 15360); // a new stretch, a new file
    std::vector<uint8_t> b = Block(15360, 7);
    lib_->devWriteSdioData(b.data());
    ASSERT_EQ(lib_->devSetFreq(2822400), 14112); // DSD: no WAV
    lib_->devWriteSdioData(b.data());

    auto files = record_.wavFiles();
    ASSERT_EQ(files.size(), 2u);
    KorvelWav first, second;
    ASSERT_TRUE(KorvelRecord::readWav(files[0], first));
    ASSERT_TRUE(KorvelRecord::readWav(files[1], second));
    EXPECT_EQ(first.rate, 48000);
    EXPECT_EQ(first.channels, 2);
    EXPECT_EQ(first.bits, 32);
    ASSERT_EQ(first.data.size(), 3u * 7680u);
    EXPECT_EQ(std::memcmp(first.data.data(), bytes, 7680), 0);
    EXPECT_TRUE(first.data.substr(7680, 7680) == std::string(7680, '\0'));
    const double gain = std::pow(10.0, -6.0 / 20.0);
    const auto* quiet = reinterpret_cast<const int32_t*>(first.data.data() + 2 * 7680);
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_NEAR(quiet[i], samples[i] * gain, 1.0) << "sample " << i;
    EXPECT_EQ(second.rate, 96000);
    EXPECT_TRUE(second.data == std::string(b.begin(), b.end()));
    // The capture keeps the exact bytes whatever the volume.
    EXPECT_EQ(record_.capture().size(), 3u * 7680u + 15360u + 14112u);
    EXPECT_EQ(std::memcmp(record_.capture().data() + 2 * 7680, bytes, 7680), 0);
}

TEST_F(KorvelStandInTest, WritesArePacedAtThePlayingSpeed)
{
    struct Case {
        const char* speed;
        int writes;
        double atLeastSeconds; // four transfers fit the board's buffer
    };
    const std::vector<Case> cases = {
        {"1", 14, 10 * 0.020},
        {"4", 24, 20 * 0.020 / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        ScopedEnv speed("KORVEL_SPEED", c.speed);
        lib_->devSdioInit(0);
        ASSERT_EQ(lib_->devSetFreq(44100), 7056);
        std::vector<uint8_t> b = Block(7056, 3);
        auto start = Clock::now();
        lib_->devSetPlay(1);
        for (int i = 0; i < c.writes; ++i)
            lib_->devWriteSdioData(b.data());
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_GE(elapsed, c.atLeastSeconds * 0.98);
        lib_->devStopPlay(0);
        EXPECT_EQ(lib_->devIsBufferOut(), 1);
    }
}

TEST_F(KorvelStandInTest, PausedBoardHoldsWritesBackUntilResumeOrQuit)
{
    ScopedEnv speed("KORVEL_SPEED", "1");
    lib_->devSdioInit(0);
    ASSERT_EQ(lib_->devSetFreq(44100), 7056);
    std::vector<uint8_t> b = Block(7056, 3);
    // An empty board, paused, filled with the four transfers it holds.
    auto fillPaused = [&] {
        lib_->devStopPlay(0);
        lib_->devSetPlay(1);
        lib_->devPausePlay();
        for (int i = 0; i < 4; ++i)
            lib_->devWriteSdioData(b.data());
    };
    fillPaused();
    EXPECT_EQ(lib_->devIsBufferOut(), 0);

    auto blockedWrite = [&] {
        return std::async(std::launch::async, [&] { return lib_->devWriteSdioData(b.data()); });
    };
    // Nothing drains while paused, so the write stays held back.
    auto held = blockedWrite();
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    lib_->devResumePlay();
    ASSERT_EQ(held.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(held.get(), 7056);

    fillPaused();
    auto quit = blockedWrite();
    EXPECT_EQ(quit.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    lib_->devQuitWrite();
    ASSERT_EQ(quit.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(quit.get(), 7056);
    EXPECT_EQ(lib_->devIsBufferOut(), 1);
    EXPECT_EQ(record_.calls("devQuitWrite").size(), 1u);
}

TEST_F(KorvelStandInTest, UnpacedBoardNeverHoldsBack)
{
    lib_->devSdioInit(0);
    ASSERT_EQ(lib_->devSetFreq(44100), 7056);
    std::vector<uint8_t> b = Block(7056, 3);
    lib_->devPausePlay();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(lib_->devWriteSdioData(b.data()), 7056);
    EXPECT_EQ(lib_->devIsBufferOut(), 1);
}

TEST_F(KorvelStandInTest, CaptureCanBeTurnedOff)
{
    ScopedEnv capture("KORVEL_CAPTURE", "0");
    lib_->devSdioInit(0);
    ASSERT_EQ(lib_->devSetFreq(48000), 7680);
    std::vector<uint8_t> b = Block(7680, 5);
    lib_->devWriteSdioData(b.data());
    lib_->devWriteSdioData(b.data());
    EXPECT_FALSE(ScratchDir::exists(record_.capturePath()));
    auto writes = record_.calls("devWriteSdioData");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].num("offset"), 7680);
}
