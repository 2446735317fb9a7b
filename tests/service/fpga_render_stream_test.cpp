// The FPGA render pulling data from its feed while it plays: every byte
// reaches the board, pause, seek and stop lose nothing unreported, the
// completion report and its handlers, and a paced board that holds the
// render back.
#include "audio/FpgaRender.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FpgaFeed.h"
#include "KorvelStandIn.h"
#include "LoopbackServer.h"
#include "ScratchDir.h"

using namespace fpga_feed;
using nettest::WaitUntil;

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
