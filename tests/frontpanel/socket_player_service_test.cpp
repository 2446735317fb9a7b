// The player client against the real Sonvera with the FPGA library's
// stand-in: every command and every outcome the service reports, and a
// service that is killed and started again and again.
#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "KorvelStandIn.h"
#include "LoopbackServer.h"
#include "PlayerProbe.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"
#include "ZelkPlayer.h"

#include <signal.h>

#include <string>

namespace {

const char kName[] = "device_app";

class PlayerServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe.attach(player);
        ASSERT_TRUE(InstallKorvel(service.boardRoot()));
        service.board().mkdirs("root/zelk");
        // The board plays at its real speed, so pauses and seeks have time.
        service.setEnv("KORVEL_SPEED", "1");
        ASSERT_TRUE(service.start()) << service.describe();
        player.SetServer("127.0.0.1", service.port());
        ASSERT_EQ(player.Connect(kName, 1), 0);
        ASSERT_TRUE(probe.waitCount(PlayerEvent::Initialized, 1)) << service.describe();
        ASSERT_EQ(player.GetState(), kPlayerIdle);
    }

    void TearDown() override
    {
        if (service.running()) {
            EXPECT_EQ(service.stop(), 0) << service.describe();
        }
    }

    KorvelRecord record() const { return KorvelRecord(KorvelOutputDir(service.boardRoot())); }

    std::string wav(const std::string& name, int rate, int bits, double seconds)
    {
        std::string path = media.file(name);
        fixtures::writeWav(path, fixtures::pcm(rate, 2, bits, static_cast<int64_t>(rate * seconds)));
        return path;
    }

    PlayerItem item(const std::string& path, const std::string& title)
    {
        PlayerItem it;
        it.url = path;
        it.name = title;
        it.artist = "Test Artist";
        it.album = "Test Album";
        return it;
    }

    // Waits for a status record applied with the client in this state.
    bool statusWithState(int state)
    {
        int seen = probe.count(PlayerEvent::Query);
        return probe.waitUntil([&] {
            return probe.count(PlayerEvent::Query) > seen && probe.last(PlayerEvent::Query).state == state;
        });
    }

    // Waits until the board's last mute call was to mute (1) or unmute (0).
    bool waitForMuteCall(int mute)
    {
        return record().waitFor([mute](const std::vector<KorvelCall>& calls) {
            for (auto it = calls.rbegin(); it != calls.rend(); ++it)
                if (it->name == "devSetMute")
                    return it->num("mute") == mute;
            return false;
        });
    }

    // Starts a track and waits until the service says it plays.
    void playUntilPlaying(const PlayerItem& track)
    {
        int begins = probe.count(PlayerEvent::Begin);
        ASSERT_EQ(player.Play(track, 0, -1), 0);
        ASSERT_TRUE(probe.waitCount(PlayerEvent::Begin, begins + 1)) << service.describe();
        ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerPlaying; })) << service.describe();
    }

    ScratchDir media;
    ServiceHarness service;
    PlayerProbe probe;
    CZelkPlayer player;
};

} // namespace

TEST_F(PlayerServiceTest, PlaysAFileAndReportsItsFormatAndItsEnd)
{
    const std::string path = wav("hires.wav", 96000, 24, 0.5);
    ASSERT_EQ(player.Play(item(path, "Hi-Res"), 0, -1), 0);
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Begin, 1)) << service.describe();
    PlayerEvent begin = probe.last(PlayerEvent::Begin);
    EXPECT_EQ(begin.source, kName);
    EXPECT_EQ(begin.file, path);
    EXPECT_EQ(begin.sampleRate, 96000);
    EXPECT_EQ(begin.channels, 2);
    EXPECT_EQ(begin.bits, 24);
    EXPECT_EQ(begin.duration, 500);
    EXPECT_EQ(begin.title, "Hi-Res"); // the texts sent with "play"

    ASSERT_TRUE(probe.waitCount(PlayerEvent::Completed, 1)) << service.describe();
    EXPECT_EQ(probe.last(PlayerEvent::Completed).source, kName);
    EXPECT_EQ(probe.count(PlayerEvent::Error), 0);
    EXPECT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerIdle && player.IsPlaying() == 0; }));
    auto freq = record().calls("devSetFreq");
    ASSERT_EQ(freq.size(), 1u);
    EXPECT_EQ(freq[0].num("freq"), 96000);
}

// The service reads only the first of two frames that reach it together,
// and it pauses 50 ms after every frame it sends; so each step waits for the
// service's answer before the next command goes out.
TEST_F(PlayerServiceTest, PauseResumeSeekVolumeMuteAndStop)
{
    const std::string path = wav("long.wav", 8000, 16, 60);
    playUntilPlaying(item(path, "Long"));
    EXPECT_EQ(player.GetDuration(), 60000);

    int notes = probe.count(PlayerEvent::StateNotify);
    ASSERT_EQ(player.Pause(), 0);
    ASSERT_TRUE(probe.waitCount(PlayerEvent::StateNotify, notes + 1)) << service.describe();
    ASSERT_TRUE(statusWithState(kPlayerPaused)) << service.describe();
    EXPECT_TRUE(record().waitForCall("devPausePlay"));
    // The texts sent with "play" survive the "pause" notification.
    EXPECT_EQ(player.GetTitle(), "Long");

    notes = probe.count(PlayerEvent::StateNotify);
    ASSERT_EQ(player.Resume(), 0);
    ASSERT_TRUE(probe.waitCount(PlayerEvent::StateNotify, notes + 1)) << service.describe();
    ASSERT_TRUE(statusWithState(kPlayerPlaying)) << service.describe();
    EXPECT_TRUE(record().waitForCall("devResumePlay"));

    ASSERT_EQ(player.SetVolume(40), 0);
    EXPECT_TRUE(probe.waitUntil([&] {
        return ScratchDir::read(service.boardPath("/root/zelk/volume")) == "40\n";
    }));
    ASSERT_TRUE(statusWithState(kPlayerPlaying));
    EXPECT_EQ(player.GetVolume(), 40);

    ASSERT_EQ(player.Mute(1), 0);
    EXPECT_TRUE(waitForMuteCall(1));
    ASSERT_TRUE(statusWithState(kPlayerPlaying));
    EXPECT_EQ(player.IsMute(), 1);
    ASSERT_EQ(player.Mute(0), 0);
    EXPECT_TRUE(waitForMuteCall(0));
    ASSERT_TRUE(statusWithState(kPlayerPlaying));
    EXPECT_EQ(player.IsMute(), 0);

    // 50 s in: far beyond what playing could reach within the wait.
    ASSERT_EQ(player.Seek(50000), 0);
    ASSERT_TRUE(probe.waitUntil([&] {
        return player.GetState() == kPlayerPlaying && player.GetPosition() >= 50000;
    })) << "position " << player.GetPosition() << "\n" << service.describe();

    ASSERT_EQ(player.Stop(), 0);
    EXPECT_EQ(player.GetTitle(), "");
    ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerIdle && player.IsPlaying() == 0; }))
        << service.describe();
    EXPECT_TRUE(record().waitForCall("devStopPlay"));
    EXPECT_EQ(probe.count(PlayerEvent::Completed), 0);
    EXPECT_EQ(probe.count(PlayerEvent::Error), 0);
}

TEST_F(PlayerServiceTest, MissingFileIsAnError)
{
    ASSERT_EQ(player.PlayFile(media.file("not-there.wav")), 0);
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Error, 1)) << service.describe();
    EXPECT_EQ(probe.count(PlayerEvent::Begin), 0);
    EXPECT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerIdle; }));
    // The client plays on afterwards.
    ASSERT_EQ(player.PlayFile(wav("after.wav", 44100, 16, 0.2)), 0);
    EXPECT_TRUE(probe.waitCount(PlayerEvent::Completed, 1)) << service.describe();
}

TEST_F(PlayerServiceTest, SecondPlayReplacesTheFirst)
{
    const std::string first = wav("first.wav", 8000, 16, 60);
    const std::string second = wav("second.wav", 48000, 16, 0.5);
    playUntilPlaying(item(first, "First"));
    ASSERT_EQ(player.Play(item(second, "Second"), 0, -1), 0);
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Begin, 2)) << service.describe();
    PlayerEvent begin = probe.last(PlayerEvent::Begin);
    EXPECT_EQ(begin.file, second);
    EXPECT_EQ(begin.sampleRate, 48000);
    EXPECT_EQ(begin.title, "Second");
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Completed, 1)) << service.describe();
    EXPECT_EQ(probe.count(PlayerEvent::Error), 0);
    EXPECT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerIdle; }));
}

TEST_F(PlayerServiceTest, TwoPlaysBackToBack)
{
    const std::string first = wav("a.wav", 44100, 16, 0.3);
    const std::string second = wav("b.wav", 48000, 16, 0.3);
    // The second goes as soon as the service has taken the first, whatever
    // it has done with it since. (Frames that reach the service together are
    // one message, so without this wait a slow pass of the service would
    // swallow the second play.)
    ASSERT_EQ(player.PlayFile(first), 0);
    ASSERT_TRUE(service.waitForOutput("will play music file:" + first)) << service.describe();
    ASSERT_EQ(player.PlayFile(second), 0);
    // The service either replaces the first or refuses the second while it
    // still opens the first; the client reports each outcome.
    ASSERT_TRUE(probe.waitUntil([&] {
        PlayerEvent begin = probe.last(PlayerEvent::Begin);
        return (begin.file == second && probe.count(PlayerEvent::Completed) >= 1)
            || probe.count(PlayerEvent::Error) >= 1;
    })) << service.describe();
    if (probe.count(PlayerEvent::Error) >= 1) {
        EXPECT_EQ(probe.last(PlayerEvent::Error).source, kName);
    }
    EXPECT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerIdle; }));
}

TEST_F(PlayerServiceTest, ServiceKilledAndRestartedTwentyTimes)
{
    const int threads = nettest::CountThreads();
    for (int round = 1; round <= 20; ++round) {
        ASSERT_TRUE(service.signal(SIGKILL));
        ASSERT_EQ(service.waitExit(), 128 + SIGKILL);
        ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerDisconnected; })) << "round " << round;
        ASSERT_TRUE(service.start()) << service.describe();
        player.SetServer("127.0.0.1", service.port());
        // As the owner's timer does: reconnect while disconnected.
        ASSERT_TRUE(probe.waitUntil([&] {
            if (player.GetState() == kPlayerDisconnected)
                player.Reconnect();
            return probe.count(PlayerEvent::Initialized) == round + 1;
        })) << "round " << round << "\n" << service.describe();
    }
    EXPECT_TRUE(probe.waitUntil([&] { return nettest::CountThreads() == threads; }))
        << nettest::CountThreads() << " threads, " << threads << " before";
    // And it still plays.
    ASSERT_EQ(player.PlayFile(wav("after.wav", 44100, 16, 0.2)), 0);
    EXPECT_TRUE(probe.waitCount(PlayerEvent::Completed, 1)) << service.describe();
}
