// The FPGA render against the board library stand-in, loaded for real from
// a temporary board root.
#include "audio/FpgaRender.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KorvelBoardTest.h"
#include "KorvelStandIn.h"
#include "ScratchDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Byte k of a feed: recognisable, never a run of zeros.
uint8_t PatternByte(uint64_t k)
{
    return static_cast<uint8_t>((k * 7 + (k >> 8) * 13 + 1) % 251 + 1);
}

std::string Pattern(uint64_t from, uint64_t count)
{
    std::string s(count, '\0');
    for (uint64_t i = 0; i < count; ++i)
        s[i] = static_cast<char>(PatternByte(from + i));
    return s;
}

// Feeds numbered bytes to the render: a fixed amount followed by the end of
// the stream, or an endless stream.
class FeedCallback : public IAudioCallback {
public:
    explicit FeedCallback(int64_t total = -1) : total_(total) {}

    int onReadData(uint8_t* buffer, int length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads_;
        if (total_ >= 0 && given_ >= static_cast<uint64_t>(total_)) {
            if (!endGiven_) {
                endGiven_ = true;
                endAt_ = Clock::now();
            }
            return -1;
        }
        uint64_t n = static_cast<uint64_t>(length);
        if (total_ >= 0)
            n = std::min<uint64_t>(n, static_cast<uint64_t>(total_) - given_);
        for (uint64_t i = 0; i < n; ++i)
            buffer[i] = PatternByte(given_ + i);
        given_ += n;
        return static_cast<int>(n);
    }

    void onPlayCompleted() override
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = onCompleted;
        }
        if (hook)
            hook();
        std::lock_guard<std::mutex> lock(mutex_);
        ++completed_;
        completedAt_ = Clock::now();
        cv_.notify_all();
    }

    void onError(int) override {}
    void onEvent(int) override {}

    bool endGiven()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return endGiven_;
    }
    Clock::time_point endAt()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return endAt_;
    }
    uint64_t given()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return given_;
    }
    int completed()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return completed_;
    }
    bool waitCompleted(int count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return completed_ >= count; });
    }
    // Milliseconds from the end of the data to the completion report.
    long long endToCompletionMs()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(completedAt_ - endAt_).count();
    }

    // Runs inside onPlayCompleted, on the render thread.
    std::function<void()> onCompleted;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int64_t total_;
    uint64_t given_ = 0;
    int reads_ = 0;
    bool endGiven_ = false;
    int completed_ = 0;
    Clock::time_point endAt_;
    Clock::time_point completedAt_;
};

// The feed as the board played it: Pattern(0, given) less the stretches that
// a quit or stop discarded unplayed, as the stand-in's log gives them.
std::string PlayedPattern(const KorvelRecord& record, uint64_t given)
{
    std::string played;
    uint64_t fed = 0;    // fed bytes accounted for
    uint64_t removed = 0; // bytes cut from the capture so far
    for (const KorvelCall& c : record.calls()) {
        long long discarded = c.num("discarded", 0);
        if ((c.name != "devQuitWrite" && c.name != "devStopPlay") || discarded <= 0)
            continue;
        uint64_t cutFrom = static_cast<uint64_t>(c.num("at")) + removed;
        played += Pattern(fed, cutFrom - fed);
        fed = cutFrom + static_cast<uint64_t>(discarded);
        removed += static_cast<uint64_t>(discarded);
    }
    if (given > fed)
        played += Pattern(fed, given - fed);
    return played;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class FpgaRenderTest : public KorvelBoardTest {
protected:
    void SetUp() override { ASSERT_TRUE(InstallKorvel(board_.path())); }

    // Stops and closes a render as the engine does.
    static void StopAndClose(CFpgaRender& render)
    {
        render.stop();
        render.close();
    }

    std::vector<long long> FrequenciesSet()
    {
        std::vector<long long> f;
        for (const auto& c : record_.calls("devSetFreq"))
            f.push_back(c.num("freq"));
        return f;
    }

};

} // namespace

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
        CFpgaRender render(nullptr);
        ASSERT_EQ(render.openAudioRenderExt(c.rate, 16, 2, c.dsdCode), 0);
        auto set = record_.calls("devSetFreq");
        ASSERT_FALSE(set.empty());
        EXPECT_EQ(set.back().num("freq"), c.frequency);
        EXPECT_GT(set.back().result, 0);
        EXPECT_EQ(render.getBufferSize(), set.back().result);
        EXPECT_EQ(render.getDeviceRate(), c.frequency);
        EXPECT_EQ(render.isDsd(), c.dsd);
        EXPECT_EQ(render.getDsdCode(), c.codeAfter);
        EXPECT_EQ(render.getRenderState(), CFpgaRender::Opened);
        StopAndClose(render);
        EXPECT_EQ(render.getRenderState(), CFpgaRender::Closed);
        EXPECT_FALSE(render.isDsd());
    }
}

TEST_F(FpgaRenderTest, OpeningAtTheSameRateKeepsTheTransferSize)
{
    CFpgaRender render(nullptr);
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    int size = render.getBufferSize();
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

TEST_F(FpgaRenderTest, PulledBytesReachTheBoardExactly)
{
    struct Case {
        int rate;
        int dsdCode;
        double transfers; // how much data, in transfers
    };
    const std::vector<Case> cases = {
        {44100, 0, 3.5}, {96000, 0, 2.0}, {44100, 64, 2.25}, {88200, 130, 1.75}, {44100, 0, 0.1},
    };
    uint64_t captured = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " code " + std::to_string(c.dsdCode));
        std::unique_ptr<FeedCallback> feed;
        CFpgaRender* raw = nullptr;
        {
            // The transfer size is the board's answer for the rate.
            CFpgaRender probe(nullptr);
            ASSERT_EQ(probe.openAudioRenderExt(c.rate, 16, 2, c.dsdCode), 0);
            int size = probe.getBufferSize();
            StopAndClose(probe);
            auto total = static_cast<int64_t>(size * c.transfers) / 8 * 8;
            feed = std::make_unique<FeedCallback>(total);
        }
        captured = record_.capture().size();
        auto render = std::make_unique<CFpgaRender>(feed.get());
        raw = render.get();
        ASSERT_EQ(raw->openAudioRenderExt(c.rate, 16, 2, c.dsdCode), 0);
        int size = raw->getBufferSize();
        ASSERT_EQ(raw->start(), 0);
        ASSERT_TRUE(feed->waitCompleted());
        EXPECT_EQ(feed->completed(), 1);
        EXPECT_GE(feed->endToCompletionMs(), 250);

        uint64_t total = feed->given();
        uint64_t transfers = (total + size - 1) / size;
        std::string expected = Pattern(0, total) + std::string(transfers * size - total, '\0');
        std::string capture = record_.capture().substr(captured);
        EXPECT_EQ(capture.size(), expected.size());
        EXPECT_TRUE(capture == expected) << "captured bytes differ from the fed bytes";
        EXPECT_EQ(raw->getBytesWritten(), total);
        uint32_t frames = 0;
        for (uint64_t done = 0; done < total; done += size) {
            uint32_t f = static_cast<uint32_t>(std::min<uint64_t>(size, total - done) / 8);
            if (c.dsdCode != 0)
                f = f * 4 / static_cast<uint32_t>((c.dsdCode & ~2) / 64);
            frames += f;
        }
        EXPECT_EQ(raw->getFramesPlayed(), frames);
        StopAndClose(*raw);
        EXPECT_EQ(raw->getRenderState(), CFpgaRender::Closed);
    }
}

TEST_F(FpgaRenderTest, DsdFramesAreCountedAtTheDsd64ByteRate)
{
    // Raw DSD128 least significant bit first: 5644800 bits per second and
    // channel, counted as 352800 frames per second like every DSD rate.
    const int64_t bytesPerSecond = 5644800 / 4;
    FeedCallback feed(bytesPerSecond / 2);
    CFpgaRender render(&feed);
    ASSERT_EQ(render.openAudioRenderExt(88200, 16, 2, 130), 0);
    EXPECT_EQ(record_.calls("devSetFreq").back().num("freq"), 5644800);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(feed.waitCompleted());
    EXPECT_EQ(render.getFramesPlayed(), 352800u / 2);
    StopAndClose(render);
}

TEST_F(FpgaRenderTest, PauseResumeStopAndFlush)
{
    FeedCallback feed; // endless
    CFpgaRender render(&feed);
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    EXPECT_EQ(render.start(), 0);
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Playing);
    ASSERT_TRUE(record_.waitForCall("devWriteSdioData", 3));

    render.pause();
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Paused);
    render.resetCounters();
    EXPECT_EQ(render.getFramesPlayed(), 0u);
    size_t writes = record_.calls("devWriteSdioData").size();
    EXPECT_EQ(render.start(), 0);
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Playing);
    ASSERT_TRUE(record_.waitForCall("devWriteSdioData", writes + 3));

    // The engine's seek: pause, flush, start again.
    render.pause();
    render.Flush();
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Stopped);
    EXPECT_EQ(render.getFramesPlayed(), 0u);
    EXPECT_EQ(render.getBytesWritten(), 0u);
    writes = record_.calls("devWriteSdioData").size();
    EXPECT_EQ(render.start(), 0);
    ASSERT_TRUE(record_.waitForCall("devWriteSdioData", writes + 2));

    render.stop();
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Stopped);
    EXPECT_EQ(render.getFramesPlayed(), 0u);
    render.close();
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Closed);

    // Nothing fed was lost or repeated on the way, but for what the seek and
    // the stop discarded unplayed; the board never had data outside play.
    std::string capture = record_.capture();
    EXPECT_EQ(capture.size() + static_cast<uint64_t>(record_.discardedBytes()), feed.given());
    EXPECT_TRUE(capture == PlayedPattern(record_, feed.given()));
    EXPECT_TRUE(NoBoardFaults(record_));

    std::vector<std::string> expected = {
        "devSdioInit", "devSetFreq",   "devSetPlay",   "devPausePlay", "devResumePlay",
        "devPausePlay", "devQuitWrite", "devStopPlay", "devSetPlay",   "devQuitWrite",
        "devPausePlay", "devStopPlay",
    };
    EXPECT_EQ(record_.controlCalls(), expected);
}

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
    EXPECT_EQ(record_.controlCalls(),
              (std::vector<std::string>{"devSdioInit", "devSetFreq", "devQuitWrite",
                                        "devPausePlay", "devStopPlay"}));
}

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
    EXPECT_EQ(record_.calls("devSetVolume").size(), cases.size());

    const std::vector<std::pair<int, long long>> mutes = {{1, 1}, {0, 0}, {5, 1}, {0, 0}};
    for (const auto& m : mutes) {
        render.setMute(m.first);
        EXPECT_EQ(render.isMuted(), m.second == 1);
        EXPECT_EQ(record_.calls("devSetMute").back().num("mute"), m.second);
    }
}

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
    unlink((board_.path() + "/work/libs/lib/libkorvel.so").c_str());
    FeedCallback feed(1000);
    CFpgaRender render(&feed);
    EXPECT_FALSE(render.hasLibrary());
    EXPECT_EQ(render.open(44100, 32, 2), -3);
    EXPECT_EQ(render.start(), -1);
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
    ASSERT_NE(dladdr(cosine, &info), 0);
    std::string link = board_.path() + "/work/libs/lib/libkorvel.so";
    unlink(link.c_str());
    ASSERT_EQ(symlink(info.dli_fname, link.c_str()), 0);
    EXPECT_EQ(FpgaLibraryLoad("ALL", link.c_str()), nullptr);
    CFpgaRender render(nullptr);
    EXPECT_FALSE(render.hasLibrary());
    EXPECT_EQ(render.open(44100, 32, 2), -3);

    // Not a library at all.
    unlink(link.c_str());
    board_.write("work/libs/lib/libkorvel.so", "not a library");
    CFpgaRender other(nullptr);
    EXPECT_FALSE(other.hasLibrary());
    EXPECT_EQ(other.open(44100, 32, 2), -3);
}

TEST_F(FpgaRenderTest, RefusedRateFailsTheOpen)
{
    ScopedEnv refuse("KORVEL_REFUSE_FREQ", "96000,5644800");
    FeedCallback feed(1000);
    CFpgaRender render(&feed);
    EXPECT_EQ(render.open(96000, 32, 2), -1);
    EXPECT_FALSE(render.isOpened());
    EXPECT_EQ(render.openAudioRenderExt(88200, 16, 2, 128), -1);
    EXPECT_FALSE(render.isOpened());
    // The board is asked again at the next open of the same rate.
    EXPECT_EQ(render.open(96000, 32, 2), -1);
    EXPECT_EQ(FrequenciesSet(), (std::vector<long long>{96000, 5644800, 96000}));
    for (const auto& c : record_.calls("devSetFreq"))
        EXPECT_EQ(c.result, 0);
    // Another rate still works.
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(feed.waitCompleted());
    StopAndClose(render);
}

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
    uint64_t fed = 0;
    uint32_t bytes = 0;
    std::string pending;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.length < 0) {
            EXPECT_EQ(render.write(nullptr, 0), 0);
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
                bytes += static_cast<uint32_t>(size);
            }
        }
        EXPECT_EQ(record_.calls("devWriteSdioData").size(), static_cast<size_t>(s.writes));
        EXPECT_EQ(render.getBytesWritten(), bytes);
    }
    EXPECT_TRUE(record_.capture() == expected);
    EXPECT_EQ(render.write(probe, -4), -1);
    StopAndClose(render);
    EXPECT_EQ(render.write(probe, 4), -1);
}

TEST_F(FpgaRenderTest, CompletionHandlerMayStopAndReopen)
{
    // The completion report may lead to a stop, close and a new open on the
    // same render thread.
    FeedCallback feed(4000);
    CFpgaRender render(&feed);
    std::atomic<bool> reopened{false};
    feed.onCompleted = [&] {
        if (reopened.exchange(true))
            return;
        render.stop();
        render.close();
        EXPECT_EQ(render.open(44100, 32, 2), 0);
    };
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(feed.waitCompleted());
    EXPECT_TRUE(reopened.load());
    EXPECT_TRUE(render.isOpened());
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Opened);
    StopAndClose(render);
}

TEST_F(FpgaRenderTest, CloseDoesNotWaitForACompletionInProgress)
{
    FeedCallback feed(4000);
    CFpgaRender render(&feed);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> entered{false};
    feed.onCompleted = [&] {
        entered = true;
        released.wait_for(std::chrono::seconds(20));
    };
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    // Another thread stops, closes and opens again while the report runs.
    render.stop();
    render.close();
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Closed);
    EXPECT_EQ(render.open(44100, 32, 2), 0);
    EXPECT_EQ(feed.completed(), 0) << "close waited for the completion report";
    release.set_value();
    ASSERT_TRUE(feed.waitCompleted());
    StopAndClose(render);
}

TEST_F(FpgaRenderTest, StopDuringTheEndDelayCancelsTheReport)
{
    // The report is due 250 ms after the end of the data. A stop that
    // returned well inside that delay must cancel it for good: once the
    // render is gone, no report may have come. A run whose stop came too
    // late (a starved test thread) proves nothing and is repeated.
    bool provenInside = false;
    for (int attempt = 0; attempt < 10 && !provenInside; ++attempt) {
        FeedCallback feed(100);
        auto render = std::make_unique<CFpgaRender>(&feed);
        ASSERT_EQ(render->open(44100, 32, 2), 0);
        ASSERT_EQ(render->start(), 0);
        ASSERT_TRUE(WaitUntil([&] { return feed.endGiven(); }));
        render->stop();
        const auto stopped = Clock::now();
        render->close();
        render.reset();
        if (stopped - feed.endAt() > std::chrono::milliseconds(200))
            continue;
        provenInside = true;
        EXPECT_EQ(feed.completed(), 0) << "a stop during the end delay still reported the end";
    }
    EXPECT_TRUE(provenInside) << "no stop landed inside the end delay in ten tries";
}

TEST_F(FpgaRenderTest, PauseSeekAndStopNeverWriteOutsidePlay)
{
    // The render thread writes without pause on an unpaced board: every
    // pause, flush and stop meets a transfer in flight, and must let it end
    // before telling the board, then begin none.
    ScopedEnv speed("KORVEL_SPEED", "0");
    FeedCallback feed; // endless
    CFpgaRender render(&feed);
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    for (int cycle = 0; cycle < 30; ++cycle) {
        size_t writes = record_.calls("devWriteSdioData").size();
        ASSERT_EQ(render.start(), 0);
        ASSERT_TRUE(record_.waitForCall("devWriteSdioData", writes + 2));
        render.pause();
        if (cycle % 3 == 1) {
            render.Flush();
        } else if (cycle % 3 == 2) {
            render.stop();
        }
    }
    StopAndClose(render);
    EXPECT_TRUE(NoBoardFaults(record_));
    EXPECT_TRUE(record_.capture() == Pattern(0, feed.given()));
}

TEST_F(FpgaRenderTest, DestroyingAPausedPacedRenderDoesNotHang)
{
    ScopedEnv speed("KORVEL_SPEED", "1");
    FeedCallback feed; // endless
    auto render = std::make_unique<CFpgaRender>(&feed);
    ASSERT_EQ(render->open(44100, 32, 2), 0);
    ASSERT_EQ(render->start(), 0);
    // The board's buffer holds four transfers: the render is then held back.
    ASSERT_TRUE(record_.waitForCall("devWriteSdioData", 6));
    render->pause();
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread destroyer([&] {
        render.reset();
        done.set_value();
    });
    bool ended = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "destroying the render hung";
    if (ended) {
        destroyer.join();
    } else {
        destroyer.detach();
        _exit(1);
    }
    EXPECT_TRUE(record_.capture() == PlayedPattern(record_, feed.given()));
    EXPECT_TRUE(NoBoardFaults(record_));
}

TEST_F(FpgaRenderTest, PacedBoardPlaysEveryByte)
{
    ScopedEnv speed("KORVEL_SPEED", "4");
    FeedCallback feed(352800 / 2); // half a second at 44100 Hz
    CFpgaRender render(&feed);
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(feed.waitCompleted());
    EXPECT_EQ(render.getFramesPlayed(), 44100u / 2);
    std::string capture = record_.capture();
    EXPECT_EQ(capture.size(), feed.given());
    EXPECT_TRUE(capture == Pattern(0, feed.given()));
    StopAndClose(render);
}

TEST_F(FpgaRenderTest, SeekOnAPausedPacedBoardDoesNotHang)
{
    // While paused the board takes no more data, so the render thread sits
    // in a write; the flush of a seek must release it.
    ScopedEnv speed("KORVEL_SPEED", "1");
    FeedCallback feed; // endless
    CFpgaRender render(&feed);
    ASSERT_EQ(render.open(44100, 32, 2), 0);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(record_.waitForCall("devWriteSdioData", 6));
    render.pause();
    ASSERT_TRUE(record_.waitForCall("devPausePlay", 1));
    size_t writes = record_.calls("devWriteSdioData").size();
    render.Flush();
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Stopped);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(record_.waitForCall("devWriteSdioData", writes + 3));
    StopAndClose(render);
    EXPECT_EQ(render.getRenderState(), CFpgaRender::Closed);
    EXPECT_GT(record_.discardedBytes(), 0) << "the seek dropped what the paused board held";
    EXPECT_TRUE(record_.capture() == PlayedPattern(record_, feed.given()));
    EXPECT_TRUE(NoBoardFaults(record_));
}
