// The AirPlay session's share of the output, against a recording render and
// the engine double: who stops, who locks, what reaches the render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FakePlayerEngine.h"
#include "RaopSender.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"
#include "airplay/AirPlaySession.h"
#include "airplay/AppleAirPlayService.h"
#include "audio/AudioRender.h"
#include "media/Metadata.h"

namespace {

// A render that keeps what it is asked.
class RecordingRender : public CAudioRender {
public:
    int open(int rate, int bits, int channels) override { return openAudioRenderExt(rate, bits, channels, 0); }
    int openAudioRenderExt(int rate, int bits, int channels, int) override
    {
        calls.push_back("open " + std::to_string(rate) + " " + std::to_string(bits) + " " +
                        std::to_string(channels));
        return openResult;
    }
    int getAudioSessionId() override { return 0; }
    void close() override { calls.push_back("close"); }
    int start() override
    {
        calls.push_back("start");
        return 0;
    }
    void pause() override {}
    void stop() override { calls.push_back("stop"); }
    void Flush() override { calls.push_back("flush"); }
    uint32_t getBytesWritten() override { return uint32_t(written.size()); }
    uint32_t getFramesPlayed() override { return 0; }
    void resetCounters() override { calls.push_back("reset"); }
    int getVolume() override { return volume; }
    int write(const uint8_t* data, int length) override
    {
        writes.push_back(length);
        written.insert(written.end(), data, data + length);
        return length;
    }
    void setVolume(int v) override { volume = v; }
    void getVolumeRange(int& lo, int& hi) override
    {
        lo = 0;
        hi = 100;
    }
    bool isMuted() override { return false; }
    void setMute(int) override {}
    int getCaps(int&, int&, int&, int&, int&, int&) override { return 0; }
    void setPushMode(int on) override { pushMode = on; }
    int getPushMode() override { return pushMode; }

    int openResult = 0;
    int pushMode = 0;
    int volume = -1;
    std::vector<std::string> calls;
    std::vector<int> writes;
    std::vector<uint8_t> written;
};

class EngineWithRender : public FakePlayerEngine {
public:
    CAudioRender* getAudioRender() override { return &render; }
    RecordingRender render;
};

TEST(AirplaySessionOutputTest, StopsAPlayingEngineTakesTheOutputAndGivesItBack)
{
    EngineWithRender engine;
    ASSERT_EQ(engine.init(), 0);
    engine.setState(5);  // a file plays
    {
        AirPlaySession session;
        session.begin(&engine, 16, 2, 44100);
        EXPECT_EQ(engine.count("stop"), 1);
        EXPECT_TRUE(session.hasRender());
        EXPECT_EQ(engine.render.getOwner(), "airplay");
        EXPECT_EQ(engine.render.pushMode, 1);
        EXPECT_EQ(engine.render.calls, (std::vector<std::string>{"open 44100 32 2", "start"}));

        // Blocks of every size: each write is at most the 16 KiB buffer, and
        // the samples arrive widened to 32 bits, unchanged.
        std::mt19937 gen(5);
        std::vector<int16_t> sent;
        for (size_t frames : {size_t(352), size_t(1), size_t(4096), size_t(2048), size_t(10000), size_t(352)}) {
            std::vector<int16_t> block(frames * 2);
            for (auto& s : block) s = int16_t(gen());
            sent.insert(sent.end(), block.begin(), block.end());
            session.feed(reinterpret_cast<const uint8_t*>(block.data()), block.size() * 2);
        }
        for (int w : engine.render.writes) EXPECT_LT(w, AirPlaySession::kPcmBufferSize);
        const size_t arrived = engine.render.written.size() / 4;
        ASSERT_GT(arrived, 0u);
        ASSERT_LE(arrived, sent.size());
        EXPECT_EQ(arrived + size_t(session.pendingBytes()) / 4, sent.size());
        for (size_t i = 0; i < arrived; ++i) {
            int32_t got;
            memcpy(&got, &engine.render.written[i * 4], 4);
            ASSERT_EQ(got, int32_t(uint32_t(uint16_t(sent[i])) << 16)) << "sample " << i;
        }

        EXPECT_EQ(session.setVolumeDb(-144.0f), 0);
        EXPECT_EQ(engine.render.volume, 0);
        EXPECT_EQ(session.setVolumeDb(-6.0f), 50);
        EXPECT_EQ(engine.render.volume, 50);
        session.end();
    }
    EXPECT_TRUE(engine.render.isFree());
    EXPECT_EQ(engine.render.calls.back(), "close");
}

TEST(AirplaySessionOutputTest, AnotherOwnerKeepsTheOutputAndTheSenderPlaysNothing)
{
    EngineWithRender engine;
    ASSERT_EQ(engine.init(), 0);
    ASSERT_EQ(engine.render.lock("HiFiMusicPlayer"), 0);  // the engine still holds it
    AirPlaySession session;
    session.begin(&engine, 16, 2, 44100);
    EXPECT_FALSE(session.hasRender());
    EXPECT_FALSE(session.holdsOutputLock());
    std::vector<uint8_t> block(1408, 1);
    session.feed(block.data(), block.size());
    EXPECT_EQ(session.setVolumeDb(0.0f), -1);
    session.end();
    EXPECT_EQ(engine.render.getOwner(), "HiFiMusicPlayer");
    EXPECT_EQ(engine.render.getLockCount(), 1u);
    EXPECT_TRUE(engine.render.calls.empty());
    EXPECT_TRUE(engine.render.written.empty());
}

TEST(AirplaySessionOutputTest, ARenderThatDoesNotOpenStillGivesTheLockBack)
{
    EngineWithRender engine;
    ASSERT_EQ(engine.init(), 0);
    engine.render.openResult = -1;
    AirPlaySession session;
    session.begin(&engine, 16, 2, 44100);
    EXPECT_FALSE(session.hasRender());
    EXPECT_TRUE(session.holdsOutputLock());
    EXPECT_EQ(engine.render.getOwner(), "airplay");
    session.end();
    EXPECT_TRUE(engine.render.isFree());
}

class EnvSetting {
public:
    EnvSetting(const char* name, const std::string& value) : name_(name)
    {
        const char* v = getenv(name);
        had_ = v != nullptr;
        if (had_) old_ = v;
        setenv(name, value.c_str(), 1);
    }
    ~EnvSetting()
    {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// The cover and metadata handlers, called as the library would.
TEST(AirplayReceiverTest, CoverFileAndItsAddressThenMetadataClearsIt)
{
    ScratchDir dir;
    EnvSetting cover("ART_COVER_PATH", dir.path());
    CAppleAirPlayService receiver;
    const std::string picture = "\xff\xd8 picture \xff\xd9";
    receiver.onCoverArt(nullptr, picture.data(), int(picture.size()));
    EXPECT_EQ(ScratchDir::read(dir.file("airplay_cover.jpg")), picture);
    EXPECT_EQ(receiver.getMetadata()->getAlbumArtUrl(), "http://zelk-z1m.local/html/cover/airplay_cover.jpg");

    std::string block = "minm";
    block += std::string("\0\0\0\x03", 4) + "One";
    receiver.onMetadata(nullptr, block.data(), int(block.size()));
    EXPECT_EQ(receiver.getState(), 3);
    EXPECT_EQ(receiver.getMetadata()->getTitle(), "One");
    EXPECT_EQ(receiver.getMetadata()->getAlbumArtUrl(), "");

    // A folder that cannot be written leaves the address as it was.
    receiver.getMetadata()->setAlbumArtUrl("kept");
    EnvSetting bad("ART_COVER_PATH", dir.path() + "/missing/folder");
    receiver.onCoverArt(nullptr, picture.data(), int(picture.size()));
    EXPECT_EQ(receiver.getMetadata()->getAlbumArtUrl(), "kept");
}

TEST(AirplayReceiverTest, StartsWithAKeyAndTakesItsNameFromTheEnvironment)
{
    ScratchDir dir;
    const std::string key = dir.file("airport.key");
    ASSERT_TRUE(WriteThrowawayAirplayKey(key));
    EnvSetting keyFile("AIRPLAY_KEY_FILE", key);
    const int freePort = ServiceHarness::freePort();
    EnvSetting port("AIRPLAY_PORT", std::to_string(freePort));
    const struct {
        const char* name;
        const char* expected;
    } names[] = {{"", "zelk-z1m"}, {"kitchen", "kitchen"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EnvSetting name("AIRPLAY_APNAME", n.name);
        CAppleAirPlayService receiver;
        ASSERT_EQ(receiver.init(), 0);
        EXPECT_EQ(receiver.getState(), 1);
        receiver.start();
        EXPECT_EQ(receiver.getState(), 2);
        EXPECT_EQ(receiver.serviceName(), n.expected);
        EXPECT_EQ(receiver.port(), freePort);
        receiver.stop();
        EXPECT_EQ(receiver.getState(), 0);
    }
}

}  // namespace
