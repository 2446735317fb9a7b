// The playback engine against the board library's stand-in: an event
// recorder that answers like the controller, a private board root and a
// fixture that owns one engine. Shared by the engine's test files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AudioFixtures.h"
#include "KorvelStandIn.h"
#include "LoopbackServer.h"
#include "ScratchDir.h"
#include "engine/HiFiMusicPlayer.h"

namespace engine_fixture {

constexpr int kWaitMs = 30000;

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    return nettest::WaitUntil(condition, timeoutMs);
}

// Records the engine's events and answers them the way the controller does:
// Play on buffer-ready, stop on the end and on errors.
class EventRecorder : public IMessageHandler {
public:
    explicit EventRecorder(CHiFiMusicPlayer* engine) : engine_(engine) {}

    void onPlayerMessage(int code, int a, int b) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            events_.push_back({code, a});
        }
        if (code == 257 && autoPlay) engine_->Play();
        if ((code == 258 || code == -1) && autoStop) engine_->stop();
        if (onEvent) onEvent(code, a);
        cv_.notify_all();
    }

    std::vector<int> codes() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<int> out;
        for (auto& e : events_) out.push_back(e.first);
        return out;
    }
    int count(int code) {
        auto all = codes();
        return static_cast<int>(std::count(all.begin(), all.end(), code));
    }
    int lastArg(int code) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->first == code) return it->second;
        return 12345;
    }
    bool waitFor(int code, int times = 1, int timeoutMs = kWaitMs) {
        return waitUntil([&] { return count(code) >= times; }, timeoutMs);
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
    }

    bool autoPlay = true;
    bool autoStop = true;
    std::function<void(int, int)> onEvent;

private:
    CHiFiMusicPlayer* engine_;
    std::mutex mutex_;  // guards events_
    std::condition_variable cv_;
    std::vector<std::pair<int, int>> events_;
};

// The stand-in board under a private board root.
class Board {
public:
    explicit Board(const ScratchDir& dir, const char* speed = "0")
        : root_(dir.mkdirs("board")),
          rootEnv_("BOARD_ROOT", root_),
          outEnv_("KORVEL_OUTPUT_DIR", dir.mkdirs("korvel")),
          speedEnv_("KORVEL_SPEED", speed),
          record_(dir.file("korvel")) {
        EXPECT_TRUE(InstallKorvel(root_));
    }
    std::vector<uint8_t> capture() const {
        std::string bytes = record_.capture();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    std::string log() const {
        return ScratchDir::exists(record_.logPath()) ? ScratchDir::read(record_.logPath()) : "";
    }
    const KorvelRecord& record() const { return record_; }

private:
    std::string root_;
    ScopedEnv rootEnv_, outEnv_, speedEnv_;
    KorvelRecord record_;
};

// Trailing zero bytes are the padding of the last transfer: cut in whole units.
std::vector<uint8_t> stripPadding(std::vector<uint8_t> bytes, size_t unit);
// The 32-bit samples of a capture, its padding cut.
std::vector<int32_t> captureSamples(const std::vector<uint8_t>& capture);

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        board = std::make_unique<Board>(dir, speed());
        engine = std::make_unique<CHiFiMusicPlayer>();
        events = std::make_unique<EventRecorder>(engine.get());
        ASSERT_EQ(engine->init(), 0);
        engine->setMessageHandler(events.get());
    }
    void TearDown() override {
        if (engine) {
            engine->setMessageHandler(nullptr);
            engine->stop();
            engine->uninit();
        }
        engine.reset();
    }
    virtual const char* speed() { return "0"; }

    std::string wav(const std::string& name, const fixtures::PcmSpec& spec) {
        std::string path = dir.file(name);
        fixtures::writeWav(path, spec);
        return path;
    }
    // Plays to the end and returns the samples captured.
    std::vector<int32_t> playToEnd(const std::string& path, int startMs = 0, int endMs = -1) {
        EXPECT_EQ(engine->open(path, startMs, endMs), 1);
        EXPECT_TRUE(events->waitFor(258)) << "no end of play";
        EXPECT_TRUE(waitUntil([&] { return engine->getState() == 1; }));
        return captureSamples(board->capture());
    }

    ScratchDir dir;
    std::unique_ptr<Board> board;
    std::unique_ptr<CHiFiMusicPlayer> engine;
    std::unique_ptr<EventRecorder> events;
};
} // namespace engine_fixture
