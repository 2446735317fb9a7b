// The AirPlay receiver end to end: the real Sonvera with the board library's
// stand-in, the test sender on loopback, a client on the control connection.
// No mDNS daemon is needed: the RAOP server serves on its port regardless.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AudioFixtures.h"
#include "ControlClient.h"
#include "KorvelStandIn.h"
#include "RaopSender.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"
#include "audio/FpgaRender.h"

namespace {

constexpr int kWaitMs = 30000;

// One key per test process: generating it is the slow part.
const std::string& sharedKeyFile()
{
    static ScratchDir dir;
    static std::string path = [] {
        std::string p = dir.file("airport.key");
        EXPECT_TRUE(WriteThrowawayAirplayKey(p));
        return p;
    }();
    return path;
}

std::vector<int16_t> noise(size_t frames, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<int16_t> out(frames * 2);
    for (auto& s : out) s = int16_t(dist(gen));
    out[0] = 12345;  // never silence at the start: the signal is found by it
    return out;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AirplayServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallKorvel(service.boardRoot()));
        // Four times real time: a file plays for a while, AirPlay keeps up.
        service.setEnv("KORVEL_SPEED", "4");
        service.setEnv("AIRPLAY_KEY_FILE", sharedKeyFile());
        airplayPort = ServiceHarness::freePort();
        service.setEnv("AIRPLAY_PORT", std::to_string(airplayPort));
        service.setEnv("AIRPLAY_APNAME", "test-player");
        service.setEnv("ART_COVER_PATH", covers.path());
        ASSERT_TRUE(service.start()) << service.describe();
        ASSERT_TRUE(client.connect(service.port())) << service.describe();
        ASSERT_TRUE(client.registerClient("airplay-e2e")) << service.describe();
    }
    void TearDown() override
    {
        client.close();
        if (service.running()) {
            EXPECT_EQ(service.stop(), 0) << service.describe();
        }
    }

    KorvelRecord record() const { return KorvelRecord(KorvelOutputDir(service.boardRoot())); }

    // Connects a sender, retrying while the RAOP server is not yet listening.
    bool startSender(RaopSender& sender)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < end) {
            if (sender.start(airplayPort)) return true;
            if (sender.error().rfind("connect", 0) != 0) return false;
            sender.vanish();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    int play(const std::string& file)
    {
        Json::Value body(Json::objectValue);
        body["type"] = 1;
        body["file"] = file;
        body["start"] = 0;
        body["end"] = -1;
        body["client-name"] = "airplay-e2e";
        if (!client.send("play", body)) return -101;
        auto reply = client.waitForCmd("play", kWaitMs);
        return reply ? (*reply)["result"].asInt() : -100;
    }

    // True once the service answers a command on the control connection.
    bool answers()
    {
        if (!client.send("getVolume")) return false;
        return client.waitForCmd("getVolume", kWaitMs).has_value() && service.running();
    }

    std::string wav(const std::string& name, int seconds)
    {
        std::string path = media.file(name);
        fixtures::writeWav(path, fixtures::PcmSpec{44100, 2, 16, 44100 * seconds});
        return path;
    }

    bool waitForVolumeCall(int attenuation)
    {
        return record().waitFor([&](const std::vector<KorvelCall>& calls) {
            for (const KorvelCall& c : calls)
                if (c.name == "devSetVolume" && c.num("attenuation") == attenuation) return true;
            return false;
        }, kWaitMs);
    }

    ScratchDir media;
    ScratchDir covers;
    ServiceHarness service;
    ControlClient client;
    int airplayPort = 0;
};

TEST_F(AirplayServiceTest, SenderTakesTheOutputFromAFileStreamsBitForBitAndGivesItBack)
{
    const std::string song = wav("song.wav", 30);
    ASSERT_EQ(play(song), 0) << service.describe();
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();

    RaopSender sender(sharedKeyFile());
    ASSERT_TRUE(startSender(sender)) << sender.error() << service.describe();
    ASSERT_TRUE(service.waitForOutput("HiFi Music Player stop success", kWaitMs)) << service.describe();
    ASSERT_TRUE(service.waitForOutput("airplay  lock audio render success", kWaitMs)) << service.describe();

    ASSERT_TRUE(sender.setVolume(0.0f)) << sender.error();
    ASSERT_TRUE(sender.setMetadata("Night Train", "The Senders", "Loopback Live")) << sender.error();
    // The controller tells its clients at once.
    auto told = client.waitFor([](const Json::Value& v) {
        return v["cmd"].asString() == "notify" && v["file"].asString() == "airplay";
    }, kWaitMs);
    ASSERT_TRUE(told) << service.describe();
    EXPECT_EQ((*told)["play-type"].asInt(), 4);
    EXPECT_EQ((*told)["isPlaying"].asInt(), 1);
    const std::string cover = "\xff\xd8\xff\xe0 a small picture \xff\xd9";
    ASSERT_TRUE(sender.setCover(cover)) << sender.error();

    // Two seconds of noise, then silence that pushes it through the buffers.
    const std::vector<int16_t> signal = noise(88200, 7);
    ASSERT_TRUE(sender.sendAudio(signal)) << sender.error();
    ASSERT_TRUE(sender.sendAudio(std::vector<int16_t>(44100 * 2, 0))) << sender.error();
    sender.serve(200);

    // While AirPlay owns the output a client's play is refused ...
    EXPECT_NE(play(song), 0) << service.describe();
    // ... and the status record is AirPlay's, with the sender's texts.
    auto status = client.waitFor([](const Json::Value& v) {
        return v["cmd"].asString() == "query" && v["file"].asString() == "airplay" &&
               v["title"].asString() == "Night Train";
    }, kWaitMs);
    ASSERT_TRUE(status) << service.describe();
    EXPECT_EQ((*status)["artist"].asString(), "The Senders");
    EXPECT_EQ((*status)["album"].asString(), "Loopback Live");
    EXPECT_EQ((*status)["PlayType"].asInt(), 4);
    EXPECT_EQ((*status)["isPlaying"].asInt(), 1);
    EXPECT_EQ((*status)["SampleRate"].asInt(), 44100);
    EXPECT_EQ(readFile(covers.file("airplay_cover.jpg")), cover);

    // The sender's volume reaches the board through the curve.
    ASSERT_TRUE(sender.setVolume(-30.0f)) << sender.error();
    EXPECT_TRUE(waitForVolumeCall(FpgaAttenuationForVolume(3))) << service.describe();
    ASSERT_TRUE(sender.setVolume(-144.0f)) << sender.error();
    EXPECT_TRUE(waitForVolumeCall(FpgaAttenuationForVolume(0))) << service.describe();

    ASSERT_TRUE(sender.teardown()) << sender.error();
    ASSERT_TRUE(service.waitForOutput("airplay unlock audio render success", kWaitMs)) << service.describe();
    ASSERT_TRUE(service.waitForOutput("client disconnected", kWaitMs)) << service.describe();

    // The noise arrived bit for bit, each 16-bit sample widened to 32 bits.
    std::string expected;
    for (int16_t s : signal) {
        const int32_t wide = int32_t(uint32_t(uint16_t(s)) << 16);
        expected.append(reinterpret_cast<const char*>(&wide), 4);
    }
    const std::string capture = record().capture();
    const size_t at = capture.find(expected.substr(0, 64));
    ASSERT_NE(at, std::string::npos) << "the stream's start is not in the capture";
    ASSERT_GE(capture.size() - at, expected.size()) << "the capture ends inside the stream";
    EXPECT_TRUE(capture.compare(at, expected.size(), expected) == 0) << "the capture differs from the stream";

    // The output is the engine's again.
    ASSERT_EQ(play(song), 0) << service.describe();
    EXPECT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
}

enum class Misbehaviour { Vanishes, SendsGarbage, FloodsTiming };

class AirplayHostileSenderTest : public AirplayServiceTest,
                                 public ::testing::WithParamInterface<Misbehaviour> {};

void sendRaw(int port, const std::string& bytes)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
        (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char buf[512];
    (void)recv(fd, buf, sizeof(buf), 0);
    close(fd);
}

TEST_P(AirplayHostileSenderTest, LeavesTheServiceAnsweringAndTheOutputFree)
{
    const Misbehaviour how = GetParam();
    if (how == Misbehaviour::SendsGarbage) {
        RaopSender first(sharedKeyFile());
        ASSERT_TRUE(startSender(first)) << first.error();  // the server listens
        first.teardown();
        ASSERT_TRUE(service.waitForOutput("client disconnected", kWaitMs)) << service.describe();
        std::mt19937 gen(3);
        std::string junk(4096, '\0');
        for (char& c : junk) c = char(gen());
        const std::string requests[] = {
            junk,
            "SETUP rtsp://x RTSP/1.0\r\nCSeq: 1\r\n\r\n",
            "SET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 4\r\n\r\nabcd",
            "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 3\r\n\r\n",
            "ANNOUNCE rtsp://x RTSP/1.0\r\nCSeq: 4\r\nContent-Type: application/sdp\r\n"
            "Content-Length: 24\r\n\r\nv=0\r\na=rsaaeskey:AAAA\r\n\r\n",
            "OPTIONS * RTSP/1.0\r\nCSeq: 5\r\nApple-Challenge: !!!!\r\n\r\n",
            "\r\n\r\n\r\n",
        };
        for (const std::string& r : requests) sendRaw(airplayPort, r);
    } else {
        RaopSender sender(sharedKeyFile());
        ASSERT_TRUE(startSender(sender)) << sender.error();
        ASSERT_TRUE(sender.sendAudio(noise(22050, 1))) << sender.error();
        if (how == Misbehaviour::FloodsTiming) {
            sender.floodTiming(20000);
            ASSERT_TRUE(sender.sendAudio(noise(22050, 2))) << sender.error();
            EXPECT_TRUE(answers()) << service.describe();
            ASSERT_TRUE(sender.teardown()) << sender.error();
            // The library's log of that traffic stays small.
            EXPECT_LT(service.errors().size(), size_t(256 * 1024));
        } else {
            sender.vanish();
        }
        ASSERT_TRUE(service.waitForOutput("client disconnected", kWaitMs)) << service.describe();
    }
    EXPECT_TRUE(answers()) << service.describe();
    // The output is free: a file plays, and a well-behaved sender gets in.
    ASSERT_EQ(play(wav("after.wav", 1)), 0) << service.describe();
    EXPECT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    RaopSender next(sharedKeyFile());
    EXPECT_TRUE(startSender(next)) << next.error() << service.describe();
    next.teardown();
}

INSTANTIATE_TEST_SUITE_P(Senders, AirplayHostileSenderTest,
                         ::testing::Values(Misbehaviour::Vanishes, Misbehaviour::SendsGarbage,
                                           Misbehaviour::FloodsTiming),
                         [](const ::testing::TestParamInfo<Misbehaviour>& info) {
                             switch (info.param) {
                             case Misbehaviour::Vanishes: return std::string("Vanishes");
                             case Misbehaviour::SendsGarbage: return std::string("SendsGarbage");
                             default: return std::string("FloodsTiming");
                             }
                         });

}  // namespace
