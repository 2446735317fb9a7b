// Files on an SMB share played through the real Sonvera and the board
// library's stand-in, served by a real Samba server on a loopback port: what
// the stand-in captured is compared with the files bit for bit, and the
// failures (missing file, wrong password, a server that dies or never
// answers) end as the service's errors without a hang. Credentials in the
// addresses must reach neither the service's output nor its clients.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "LoopbackServer.h"
#include "ControlClient.h"
#include "KorvelStandIn.h"
#include "ReaderTestUtil.h"
#include "SambaServer.h"
#include "ServiceHarness.h"

using fixtures::PcmSpec;

namespace {

constexpr int kWaitMs = 30000;

class SmbPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!smb.start())
            GTEST_SKIP() << "Samba server unavailable: " << smb.reason();
        ASSERT_TRUE(InstallKorvel(service.boardRoot()));
        service.setEnv("KORVEL_SPEED", speed());
        ASSERT_TRUE(service.start()) << service.describe();
        ASSERT_TRUE(client.connect(service.port())) << service.describe();
        ASSERT_TRUE(client.registerClient("e2e")) << service.describe();
    }
    void TearDown() override
    {
        client.close();
        if (service.running()) {
            EXPECT_EQ(service.stop(), 0) << service.describe();
        }
        // Whatever happened, no password went out.
        for (const std::string& secret : secrets) {
            EXPECT_EQ(service.output().find(secret), std::string::npos) << "service output shows a password";
            EXPECT_EQ(service.errors().find(secret), std::string::npos) << "service errors show a password";
            for (const Json::Value& v : client.received())
                EXPECT_EQ(v.toStyledString().find(secret), std::string::npos) << v.toStyledString();
        }
    }
    virtual const char* speed() { return "0"; }

    KorvelRecord record() const { return KorvelRecord(KorvelOutputDir(service.boardRoot())); }

    int play(const std::string& file, int type = 1, int start = 0, int end = -1)
    {
        Json::Value body(Json::objectValue);
        body["type"] = type;
        body["file"] = file;
        body["start"] = start;
        body["end"] = end;
        body["client-name"] = "e2e";
        if (!client.send("play", body))
            return -101;
        auto reply = client.waitForCmd("play", kWaitMs);
        if (!reply)
            return -100;
        return (*reply)["result"].asInt();
    }

    bool waitForWrites(size_t count)
    {
        return record().waitFor([count](const std::vector<KorvelCall>& calls) {
            return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [](const KorvelCall& c) {
                       return c.name == "devWriteSdioData";
                   })) >= count;
        });
    }

    std::vector<std::string> secrets{SambaServer::kPassword};
    SambaServer smb;
    ServiceHarness service;
    ControlClient client;
};

TEST_F(SmbPlaybackTest, FlacAndWavFromTheSharePlayBitForBit)
{
    PcmSpec flac{44100, 2, 16, 44100 * 2}, wav{96000, 2, 24, 96000};
    ASSERT_TRUE(fixtures::writeFlac(smb.shareFile("a.flac"), flac));
    fixtures::writeWav(smb.shareFile("b.wav"), wav);
    size_t before = 0;
    for (const auto& [name, spec] : {std::pair{"a.flac", flac}, std::pair{"b.wav", wav}}) {
        ASSERT_EQ(play(smb.url(name)), 0) << service.describe();
        auto opened = client.waitForNotify("open_music_completed", kWaitMs);
        ASSERT_TRUE(opened) << service.describe() << smb.log();
        // Clients are told the address without its credentials.
        EXPECT_EQ((*opened)["file"].asString(), smb.plainUrl(name));
        ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
        std::string all = record().capture();
        EXPECT_TRUE(captureSamples(all.substr(before)) == fixtures::expectedSamples(spec, 32)) << name;
        before = all.size();
    }
}

TEST_F(SmbPlaybackTest, CueRangeOfAShareFilePlaysOnlyItsSlice)
{
    PcmSpec spec{44100, 2, 16, 44100 * 3};
    ASSERT_TRUE(fixtures::writeFlac(smb.shareFile("cue.flac"), spec));
    ASSERT_EQ(play(smb.url("cue.flac"), 1, 500, 1500), 0) << service.describe();
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    // FLAC lands on a frame of 4096 samples, so the start is within 0.1 s.
    expectRangePlayed(captureSamples(record().capture()), spec, 500, 1500, 0.1);
}

TEST_F(SmbPlaybackTest, MissingFileAndWrongPasswordEndInPlayError)
{
    fixtures::writeWav(smb.shareFile("there.wav"), PcmSpec{44100, 2, 16, 4410});
    secrets.push_back("Wr0ng-Secret");
    for (const std::string& address : {smb.url("missing.wav"), smb.url("there.wav", "Wr0ng-Secret")}) {
        ASSERT_EQ(play(address), 0) << address;
        ASSERT_TRUE(client.waitForNotify("play_error", kWaitMs)) << service.describe();
    }
    // The right password plays.
    ASSERT_EQ(play(smb.url("there.wav")), 0);
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
}

// Four times real speed: long enough to act while it plays.
class FastSmbPlaybackTest : public SmbPlaybackTest {
protected:
    const char* speed() override { return "4"; }
};

TEST_F(FastSmbPlaybackTest, SeekLandsWhereAsked)
{
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    ASSERT_TRUE(fixtures::writeFlac(smb.shareFile("seek.flac"), spec));
    ASSERT_EQ(play(smb.url("seek.flac")), 0);
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    ASSERT_TRUE(waitForWrites(5)) << service.describe();
    ASSERT_TRUE(client.send("seek", command({{"position", 6000}})));
    ASSERT_TRUE(client.waitForNotify("seek_completed", kWaitMs)) << service.describe();
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    expectSeekLanded(captureSamples(record().capture()), spec, 6.0);
}

// Real speed: the share is still being read when the server goes.
class PacedSmbPlaybackTest : public SmbPlaybackTest {
protected:
    const char* speed() override { return "1"; }
};

TEST_F(PacedSmbPlaybackTest, ServerKilledMidStreamEndsTheTrack)
{
    // Larger than the read-ahead, so most of it is still on the server.
    PcmSpec spec{192000, 2, 24, 192000 * 60};
    fixtures::writeWav(smb.shareFile("long.wav"), spec);
    ASSERT_EQ(play(smb.url("long.wav")), 0);
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    ASSERT_TRUE(waitForWrites(3)) << service.describe();
    smb.kill();
    // The track ends (played out or failed) well before its minute is over.
    auto ended = client.waitFor([](const Json::Value& v) {
        std::string msg = v["msg"].asString();
        return v["cmd"].asString() == "notify" && (msg == "play_completed" || msg == "play_error");
    }, 50000);
    ASSERT_TRUE(ended) << service.describe();
    ASSERT_TRUE(client.send("getVolume"));
    ASSERT_TRUE(client.waitForCmd("getVolume", kWaitMs)) << service.describe();
}

TEST_F(SmbPlaybackTest, StopAndSigtermStayQuickWhileTheServerNeverAnswers)
{
    nettest::SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    std::string address = "smb://u:" + std::string(SambaServer::kPassword) + "@127.0.0.1:" +
                          std::to_string(silent.port()) + "/music/a.flac";
    ASSERT_EQ(play(address), 0) << service.describe();
    ASSERT_TRUE(service.waitForOutput("debug:open music file\r\n", kWaitMs)) << service.describe();
    ASSERT_TRUE(client.send("stop"));
    // Answered while the open is still blocked on the server, long before
    // the 30 s read time-out.
    ASSERT_TRUE(client.waitForCmd("stop", 10000)) << service.describe();
    // SIGTERM ends the service as quickly.
    EXPECT_EQ(service.stop(10000), 0) << service.describe();
}

} // namespace
