// The playback engine while it plays: pause, seek and stop on a board paced
// at real speed, event handlers that act on the engine from its own
// threads, and source plugins that convert an address before the open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "EngineFixture.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "engine/HiFiMusicPlayer.h"
#include "plugin/MediaSourcePlugin.h"
#include "plugin/PluginMgr.h"

using fixtures::PcmSpec;

namespace {

using namespace engine_fixture;

// ---------------------------------------------------------------- paced playback

// Paced at real speed x 4, so that the tests can act while audio plays.
class PacedEngineTest : public EngineTest {
protected:
    const char* speed() override { return "4"; }
};

TEST_F(PacedEngineTest, PauseAndResumeLoseAndRepeatNothing) {
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    std::string path = wav("pause.wav", spec);
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getPosition() >= 500.0; }));
    engine->pause();
    ASSERT_EQ(engine->getState(), 4);
    double paused = engine->getPosition();
    EXPECT_LT(paused, 12000.0);
    // Paused: the position stays put.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(engine->getPosition() - paused, 60.0);
    engine->Play();
    EXPECT_EQ(engine->getState(), 5);
    ASSERT_TRUE(events->waitFor(258));
    auto samples = captureSamples(board->capture());
    EXPECT_TRUE(samples == fixtures::expectedSamples(spec, 32)) << "audio lost or repeated";
    EXPECT_EQ(events->codes(), (std::vector<int>{256, 257, 258}));
}

TEST_F(PacedEngineTest, SeekLandsWhereAsked) {
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    std::string path = wav("seek.wav", spec);
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getPosition() >= 300.0; }));
    engine->seek(6000);
    ASSERT_TRUE(events->waitFor(261));
    ASSERT_TRUE(events->waitFor(257, 2));
    ASSERT_TRUE(waitUntil([&] { return engine->getState() != 2; }));
    EXPECT_GE(engine->getPosition(), 6000.0);
    ASSERT_TRUE(events->waitFor(258));
    EXPECT_EQ(events->codes(), (std::vector<int>{256, 257, 261, 257, 258}));

    expectSeekLanded(captureSamples(board->capture()), spec, 6.0);
}

TEST_F(PacedEngineTest, SeekWhilePausedResumesPlaying) {
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    ASSERT_EQ(engine->open(wav("pseek.wav", spec), 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getPosition() >= 200.0; }));
    engine->pause();
    ASSERT_EQ(engine->getState(), 4);
    engine->seek(10000);
    ASSERT_TRUE(events->waitFor(261));
    ASSERT_TRUE(waitUntil([&] { return engine->getState() == 5 || events->count(258) > 0; }));
    ASSERT_TRUE(events->waitFor(258));
}

TEST_F(PacedEngineTest, StopWhilePlayingEndsIdleAndReleasesTheOutput) {
    PcmSpec spec{44100, 2, 16, 44100 * 8};
    ASSERT_EQ(engine->open(wav("stop.wav", spec), 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getPosition() >= 200.0; }));
    engine->stop();
    EXPECT_EQ(engine->getState(), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getOutputOwner().empty(); }));
    EXPECT_EQ(events->count(258), 0);
    auto samples = captureSamples(board->capture());
    ASSERT_FALSE(samples.empty());
    auto expected = fixtures::expectedSamples(spec, 32, 0, samples.size() / 2);
    EXPECT_TRUE(samples == expected);
    // And it plays again.
    PcmSpec small{44100, 2, 16, 4410};
    events->clear();
    ASSERT_EQ(engine->open(wav("again.wav", small), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(258));
}

// ---------------------------------------------------------------- event delivery

TEST_F(EngineTest, ErrorHandlerMayStopAndOpenTheNextEntryOnTheEventThread) {
    // A playlist whose entries are all missing: the handler advances on the
    // engine's own thread, as the controller does, 20 times.
    std::atomic<int> failures{0};
    events->autoStop = false;
    events->onEvent = [&](int code, int) {
        if (code != -1) return;
        engine->stop();
        if (++failures < 20) {
            EXPECT_EQ(engine->open(dir.file("gone-" + std::to_string(failures.load()) + ".wav"), 0,
                                   -1),
                      1);
        }
    };
    ASSERT_EQ(engine->open(dir.file("gone-0.wav"), 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return failures.load() >= 20; }));
    ASSERT_TRUE(waitUntil([&] { return engine->isNotLoading(); }));
    EXPECT_EQ(events->count(-1), 20);
    // Still answering.
    events->onEvent = nullptr;
    events->autoStop = true;
    PcmSpec spec{44100, 2, 16, 4410};
    ASSERT_EQ(engine->open(wav("after.wav", spec), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(258));
}

TEST_F(EngineTest, EndHandlerMayOpenTheNextEntryOnTheRenderThread) {
    PcmSpec spec{44100, 2, 16, 4410};
    std::string a = wav("one.wav", spec);
    std::atomic<int> ends{0};
    events->onEvent = [&](int code, int) {
        if (code == 258 && ++ends < 3) {
            EXPECT_EQ(engine->open(a, 0, -1), 1);
        }
    };
    ASSERT_EQ(engine->open(a, 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return ends.load() >= 3; }));
    EXPECT_EQ(events->count(256), 3);
    auto samples = captureSamples(board->capture());
    auto one = fixtures::expectedSamples(spec, 32);
    // Each play ends with its padded last transfer; the first plays are whole.
    ASSERT_GE(samples.size(), one.size());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), samples.begin()));
}

// ---------------------------------------------------------------- source plugins

class FilePlugin : public CMediaSourcePlugin {
public:
    enum class Mode { Sync, Async, Fail, Never, Decline };
    FilePlugin(Mode mode, std::string target) : mode_(mode), target_(std::move(target)) {
        setName("files");
        setHost("track.test");
    }
    ~FilePlugin() override {
        if (worker_.joinable()) worker_.join();
    }
    int init() override { return 0; }
    int applyConfig() override { return 0; }
    int canHandle(const std::string&) override { return mode_ == Mode::Decline ? 0 : 1; }
    void uninit() override {
        if (worker_.joinable()) worker_.join();
    }
    int request(const std::string&) override { return 0; }
    int match(const std::string& address) override {
        return address.rfind("track.test", 0) == 0 ? 1 : 0;
    }
    int convert(const std::string& address, void* context, PluginCompletion callback) override {
        CMediaSourcePlugin::convert(address, context, callback);
        ++converts;
        switch (mode_) {
        case Mode::Sync: complete(0, target_.c_str()); break;
        case Mode::Async:
            worker_ = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                complete(0, target_.c_str());
            });
            break;
        case Mode::Fail: complete(-7, nullptr); break;
        default: break;
        }
        return 0;
    }
    std::atomic<int> converts{0};

private:
    Mode mode_;
    std::string target_;
    std::thread worker_;
};

struct PluginCase {
    const char* name;
    FilePlugin::Mode mode;
    bool plays;
};

class EnginePluginTest : public EngineTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(EnginePluginTest, ConvertsTheAddressBeforeOpening) {
    PcmSpec spec{44100, 2, 16, 4410};
    std::string path = wav("converted.wav", spec);
    auto* plugin = new FilePlugin(GetParam().mode, path);
    engine->getPluginMgr()->addPlugin(plugin);
    std::string address = "track.test/42";
    ASSERT_EQ(engine->open(address, 0, -1), 1);
    if (GetParam().plays) {
        ASSERT_TRUE(events->waitFor(258));
        EXPECT_TRUE(captureSamples(board->capture()) == fixtures::expectedSamples(spec, 32));
        EXPECT_EQ(engine->getUrl(), address);
    } else {
        ASSERT_TRUE(events->waitFor(-1));
        EXPECT_EQ(events->codes(), std::vector<int>{-1});
    }
    EXPECT_EQ(plugin->converts.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EnginePluginTest,
    ::testing::Values(PluginCase{"CompletesInsideConvert", FilePlugin::Mode::Sync, true},
                      PluginCase{"CompletesOnItsThread", FilePlugin::Mode::Async, true},
                      PluginCase{"ReportsFailure", FilePlugin::Mode::Fail, false}),
    [](const ::testing::TestParamInfo<PluginCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, PluginThatNeverAnswersIsAbandonedByStop) {
    auto* plugin = new FilePlugin(FilePlugin::Mode::Never, "");
    engine->getPluginMgr()->addPlugin(plugin);
    ASSERT_EQ(engine->open("track.test/7", 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return plugin->converts.load() == 1; }));
    events->autoStop = false;
    engine->stop();
    EXPECT_EQ(engine->getState(), 1);
    // The stop returns with the open given up, so the next open is taken at once.
    EXPECT_TRUE(engine->isNotLoading());
    PcmSpec spec{44100, 2, 16, 4410};
    ASSERT_EQ(engine->open(wav("after.wav", spec), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(256));
    // The abandoned open is silent: nothing before the next open's event.
    EXPECT_EQ(events->codes().front(), 256);
}

TEST_F(EngineTest, PluginThatNeverAnswersTimesOutAndALateAnswerIsIgnored) {
    PcmSpec spec{44100, 2, 16, 4410};
    std::string path = wav("late.wav", spec);
    auto* plugin = new FilePlugin(FilePlugin::Mode::Never, path);
    engine->getPluginMgr()->addPlugin(plugin);
    engine->setConvertTimeoutMs(300);
    ASSERT_EQ(engine->open("track.test/9", 0, -1), 1);
    ASSERT_TRUE(events->waitFor(-1));
    EXPECT_EQ(events->codes(), std::vector<int>{-1});
    ASSERT_TRUE(waitUntil([&] { return engine->isNotLoading(); }));
    // The answer after the time-out changes nothing.
    PluginConvertCallback(engine.get(), plugin, 0, path.c_str());
    ASSERT_TRUE(waitUntil([&] { return engine->getState() == 1; }));
    EXPECT_EQ(events->codes(), std::vector<int>{-1});
    EXPECT_EQ(board->capture().size(), 0u);
}

TEST_F(EngineTest, PluginWithoutContextIsIgnored) {
    EXPECT_EQ(PluginConvertCallback(nullptr, nullptr, 0, "x"), 0);
}

}  // namespace
