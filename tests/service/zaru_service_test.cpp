// End to end: a client asks the real service to play a track address of the
// online music service; the service's plugin gets the stream address from the
// service's stand-in, and the stream reaches the FPGA board's stand-in.
#include "AudioFixtures.h"
#include "ControlClient.h"
#include "KorvelStandIn.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"
#include "TlsTestServer.h"
#include "ZaruStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

const char kCode[] = "c3a94e10-6b7d-4f25-8a0e-91d2f4b6c857";
const char kKey[] = "e81f0c5a9b27d463";

using fixtures::capturedSamples;

// The service with the board stand-in recording into korvelDir (unpaced)
// and the plugin pointed at the stand-in's API; started.
void StartWithPlugin(ServiceHarness& service, const std::string& korvelDir, const nettest::ZaruStandIn& standIn)
{
    ASSERT_TRUE(InstallKorvel(service.boardRoot()));
    service.setEnv("KORVEL_OUTPUT_DIR", korvelDir);
    service.setEnv("KORVEL_SPEED", "0");
    service.board().write("usr/etc/plugin/zaru.json", std::string("{\n  \"code\" : \"") + kCode +
                                                          "\",\n  \"key\" : \"" + kKey + "\",\n  \"apiHost\" : \"" +
                                                          standIn.host() + "\"\n}\n");
    ASSERT_TRUE(service.start()) << service.describe();
}

// A registered client that has asked to play the track of the music site.
void Play(ControlClient& client, const ServiceHarness& service, const std::string& trackId, const char* title)
{
    ASSERT_TRUE(client.connect(service.port()));
    ASSERT_TRUE(client.registerClient("zaru-e2e"));
    Json::Value play(Json::objectValue);
    play["type"] = 1;
    play["file"] = "https://www.zaru-classics.example/album/8/track/" + trackId + "?uid=5&snid=6&type=flac";
    play["start"] = 0;
    play["end"] = -1;
    play["title"] = title;
    play["client-name"] = "zaru-e2e";
    ASSERT_TRUE(client.send("play", play));
    auto reply = client.waitForCmd("play");
    ASSERT_TRUE(reply.has_value()) << service.describe();
    EXPECT_EQ((*reply)["result"].asInt(), 0);
}

} // namespace

TEST(ZaruService, OnlineTrackPlaysThroughTheService)
{
    ScratchDir dir;
    fixtures::PcmSpec spec{48000, 2, 24, 24000};
    const std::string flac = dir.file("track.flac");
    ASSERT_TRUE(fixtures::writeFlac(flac, spec));
    nettest::ZaruStandIn standIn(dir.path(), kCode, kKey, flac, flac);
    ASSERT_TRUE(standIn.ok());

    ServiceHarness service;
    const std::string korvelDir = dir.mkdirs("korvel");
    StartWithPlugin(service, korvelDir, standIn);
    if (HasFatalFailure())
        return;
    ControlClient client;
    Play(client, service, "4711", "Online track");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(client.waitForNotify("open_music_completed", 30000).has_value()) << service.describe();
    ASSERT_TRUE(client.waitForNotify("play_completed", 30000).has_value()) << service.describe();

    KorvelRecord record(korvelDir);
    auto samples = capturedSamples(record.capture());
    auto expected = fixtures::expectedSamples(spec, 32);
    ASSERT_EQ(samples.size(), expected.size());
    EXPECT_TRUE(samples == expected) << "the board got other samples than the stream holds";
    Json::Value seen = standIn.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["hifi"].asInt(), 1);
    EXPECT_EQ(seen[0]["trackId"].asString(), "4711");
    EXPECT_EQ(seen[0]["code"].asString(), "0");
    // No secret in the service's output.
    EXPECT_EQ(service.output().find(kCode), std::string::npos);
    const std::string log = ScratchDir::read(service.boardPath("/root/zelk/lanuch.log"));
    EXPECT_NE(log.find("request url"), std::string::npos);
    EXPECT_EQ(log.find(kCode), std::string::npos);
    EXPECT_EQ(log.find(kKey), std::string::npos);
    client.close();
    EXPECT_EQ(service.stop(), 0) << service.describe();
    EXPECT_TRUE(NoBoardFaults(record));
}

TEST(ZaruService, HttpsStreamPlaysOnlyWhenItsAuthorityIsTrusted)
{
    // The stand-in hands out an https stream address on its TLS port, with a
    // certificate of a test authority: the service plays it when
    // SONVERA_CA_FILE names that authority, and refuses it otherwise.
    ScratchDir dir;
    fixtures::PcmSpec spec{44100, 2, 16, 22050};
    const std::string flac = dir.file("track.flac");
    ASSERT_TRUE(fixtures::writeFlac(flac, spec));
    nettest::TestPki pki;
    nettest::TestCert cert = pki.Issue("127.0.0.1", {"localhost"}, {"127.0.0.1"});
    const std::string caFile = dir.write("ca.pem", pki.caPem());
    const std::string certFile = dir.write("server.pem", cert.certPem);
    const std::string keyFile = dir.write("server.key", cert.keyPem);
    nettest::ZaruStandIn standIn(dir.path(), kCode, kKey, flac, flac, certFile, keyFile);
    ASSERT_TRUE(standIn.ok()) << ScratchDir::read(standIn.logPath());
    ASSERT_NE(standIn.tlsPort(), 0);

    struct Case { const char* name; bool trust; };
    for (const Case& c : {Case{"trusted", true}, Case{"not trusted", false}}) {
        SCOPED_TRACE(c.name);
        ServiceHarness service;
        const std::string korvelDir = dir.mkdirs(std::string("korvel-") + (c.trust ? "trusted" : "untrusted"));
        if (c.trust)
            service.setEnv("SONVERA_CA_FILE", caFile);
        StartWithPlugin(service, korvelDir, standIn);
        if (HasFatalFailure())
            return;
        ControlClient client;
        Play(client, service, "https", "Online https track");
        if (HasFatalFailure())
            return;

        KorvelRecord record(korvelDir);
        if (c.trust) {
            ASSERT_TRUE(client.waitForNotify("play_completed", 30000).has_value()) << service.describe();
            auto samples = capturedSamples(record.capture());
            EXPECT_TRUE(samples == fixtures::expectedSamples(spec, 32)) << "the board got other samples";
        } else {
            ASSERT_TRUE(client.waitForNotify("play_error", 30000).has_value()) << service.describe();
            EXPECT_TRUE(record.capture().empty());
        }
        client.close();
        EXPECT_EQ(service.stop(), 0) << service.describe();
        EXPECT_TRUE(NoBoardFaults(record));
    }
    // Both conversions asked the API over plain http and got the https address.
    Json::Value seen = standIn.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["tls"].asInt(), 0);
}
