// The FPGA render fed with numbered bytes against the board library
// stand-in: the feed, what the board should have played of it and the
// fixture that installs the stand-in under a scratch board root. Shared by
// the render's test files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KorvelBoardTest.h"
#include "KorvelStandIn.h"
#include "audio/FpgaRender.h"

namespace fpga_feed {

using Clock = std::chrono::steady_clock;

// Byte k of a feed: recognisable, never a run of zeros.
uint8_t PatternByte(uint64_t k);
// Bytes from..from + count of a feed.
std::string Pattern(uint64_t from, uint64_t count);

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
    std::mutex mutex_;  // guards the fields below and onCompleted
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

// The feed as the board played it: Pattern(0, given) less the stretches that
// a quit or stop discarded unplayed, as the stand-in's log gives them.
std::string PlayedPattern(const KorvelRecord& record, uint64_t given);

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

} // namespace fpga_feed
