// The playback engine with the online music plugin against the music
// service's stand-in: a track address of the service becomes a stream
// address that the engine plays through the FPGA board's stand-in.
#include "AudioFixtures.h"
#include "KorvelStandIn.h"
#include "LoopbackServer.h"
#include "ScratchDir.h"
#include "ZaruStandIn.h"
#include "engine/HiFiMusicPlayer.h"
#include "plugin/PluginMgr.h"
#include "plugin/ZaruSourcePlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using fixtures::PcmSpec;

namespace {

const char kCode[] = "5e0c8a2d-17b4-4f63-9c1a-d2e7b0f45a98";
const char kKey[] = "4d2b7f09a1c3e856";

class Events : public IMessageHandler {
public:
    explicit Events(CHiFiMusicPlayer* engine) : engine_(engine) {}
    void onPlayerMessage(int code, int, int) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            codes_.push_back(code);
        }
        if (code == 257)
            engine_->Play();
        if (code == 258 || code == -1)
            engine_->stop();
    }
    int count(int code)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(std::count(codes_.begin(), codes_.end(), code));
    }
    std::vector<int> codes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return codes_;
    }
    bool waitFor(int code, int times = 1) { return nettest::WaitUntil([&] { return count(code) >= times; }, 30000); }

private:
    CHiFiMusicPlayer* engine_;
    std::mutex mutex_;
    std::vector<int> codes_;
};

using fixtures::capturedSamples;

class ZaruEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.mkdirs("board");
        rootEnv.reset(new ScopedEnv("BOARD_ROOT", root));
        outEnv.reset(new ScopedEnv("KORVEL_OUTPUT_DIR", dir.mkdirs("korvel")));
        speedEnv.reset(new ScopedEnv("KORVEL_SPEED", "0"));
        ASSERT_TRUE(InstallKorvel(root));
        hifi = dir.file("hifi.flac");
        ASSERT_TRUE(fixtures::writeFlac(hifi, hifiSpec));
        normal = dir.file("normal.wav");
        fixtures::writeWav(normal, normalSpec);
        standIn.reset(new nettest::ZaruStandIn(dir.path(), kCode, kKey, normal, hifi));
        ASSERT_TRUE(standIn->ok());
        dir.write("board/usr/etc/plugin/zaru.json", std::string("{\n  \"code\" : \"") + kCode + "\",\n  \"key\" : \"" +
                                                        kKey + "\",\n  \"apiHost\" : \"" + standIn->host() + "\"\n}\n");
        CPluginMgr::clearBuiltins();
        RegisterZaruSourcePlugin();
        engine.reset(new CHiFiMusicPlayer());
        events.reset(new Events(engine.get()));
        ASSERT_EQ(engine->init(), 0);
        engine->setMessageHandler(events.get());
    }
    void TearDown() override
    {
        if (engine) {
            engine->setMessageHandler(nullptr);
            engine->stop();
            engine->uninit();
        }
        engine.reset();
        CPluginMgr::clearBuiltins();
    }
    std::string Track(const std::string& id, const std::string& type)
    {
        return "https://www.zaru-classics.example/album/3/track/" + id + "?uid=11&snid=22" +
               (type.empty() ? "" : "&type=" + type);
    }

    ScratchDir dir;
    std::string root;
    std::unique_ptr<ScopedEnv> rootEnv, outEnv, speedEnv;
    PcmSpec hifiSpec{96000, 2, 24, 9600};
    PcmSpec normalSpec{44100, 2, 16, 4410};
    std::string hifi, normal;
    std::unique_ptr<nettest::ZaruStandIn> standIn;
    std::unique_ptr<CHiFiMusicPlayer> engine;
    std::unique_ptr<Events> events;
};

} // namespace

TEST_F(ZaruEngineTest, OnlineTrackPlaysBitForBit)
{
    struct Case {
        const char* type;
        const PcmSpec* spec;
    } cases[] = {{"flac", &hifiSpec}, {"mp3", &normalSpec}};
    KorvelRecord record(dir.file("korvel"));
    size_t before = 0;
    int plays = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(engine->open(Track(std::string("7") + c.type, c.type), 0, -1), 1);
        ASSERT_TRUE(events->waitFor(258, ++plays)) << "no end of play";
        ASSERT_TRUE(nettest::WaitUntil([&] { return engine->getState() == 1; }));
        std::string capture = record.capture();
        auto samples = capturedSamples(capture.substr(before));
        before = capture.size();
        auto expected = fixtures::expectedSamples(*c.spec, 32);
        ASSERT_EQ(samples.size(), expected.size());
        EXPECT_TRUE(samples == expected) << "capture differs from the served file";
    }
    Json::Value seen = standIn->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["hifi"].asInt(), 1);
    EXPECT_EQ(seen[1]["hifi"].asInt(), 0);
    EXPECT_EQ(events->count(-1), 0);
}

TEST_F(ZaruEngineTest, ErrorReplyFailsTheOpen)
{
    ASSERT_EQ(engine->open(Track("notfound", "flac"), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(-1));
    EXPECT_EQ(events->count(256), 0);
}

TEST_F(ZaruEngineTest, ReplyAfterTheWaitIsIgnored)
{
    // The engine waits 6 s; the service answers after 8.5 s.
    ASSERT_EQ(engine->open(Track("late-8500", "flac"), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(-1));
    EXPECT_EQ(events->count(256), 0);
    // Let the late reply arrive and end its request.
    auto* plugin = dynamic_cast<CZaruSourcePlugin*>(engine->getPluginMgr()->findPlugin(Track("x", "")));
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(nettest::WaitUntil([&] { return !plugin->httpClient()->Connection().IsRunning(); }));
    EXPECT_EQ(events->count(256), 0);
    EXPECT_EQ(engine->getState(), 1);
    // The next track plays normally.
    ASSERT_EQ(engine->open(Track("9", "mp3"), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(258));
    EXPECT_EQ(events->count(256), 1);
    EXPECT_EQ(events->count(-1), 1);
}
