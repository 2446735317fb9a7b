// Sources that once wedged the service, played through the real Sonvera
// binary: an http station that answers 200 and then sends endless bytes
// that are no audio, and a FIFO named as a file. Each play ends in the
// error notification, the service plays on, and SIGTERM still ends it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "AudioFixtures.h"
#include "EndlessHttpServer.h"
#include "PlaybackSession.h"
#include "ScratchDir.h"

namespace {

constexpr int kWaitMs = 30000;

class SourceFaultsE2eTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.start("faults", "0")); }
    void TearDown() override {
        client.close();
        if (service.running()) {
            EXPECT_EQ(service.stop(), 0) << service.describe();
        }
    }
    int play(const std::string& file) { return session.play(file); }

    // A short file still plays to its end afterwards.
    void expectStillPlays() {
        std::string path = media.file("after.wav");
        fixtures::writeWav(path, fixtures::pcm(44100, 2, 16, 4410));
        ASSERT_EQ(play(path), 0) << service.describe();
        EXPECT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    }

    ScratchDir media;
    PlaybackSession session;
    ServiceHarness& service = session.service;
    ControlClient& client = session.client;
};

TEST_F(SourceFaultsE2eTest, EndlessStationOfNoAudioEndsInPlayError) {
    for (nettest::Garbage kind : {nettest::Garbage::TransportNullPackets, nettest::Garbage::EndlessWavChunk}) {
        nettest::EndlessHttpServer station(kind, 0);
        ASSERT_EQ(play(station.url()), 0) << service.describe();
        EXPECT_TRUE(client.waitForNotify("play_error", kWaitMs))
            << "garbage kind " << static_cast<int>(kind) << service.describe();
    }
    expectStillPlays();
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

TEST_F(SourceFaultsE2eTest, FifoNamedAsAFileEndsInPlayErrorAndSigtermStillExits) {
    std::string fifo = media.file("track.flac");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(play(fifo), 0) << service.describe();
    bool failed = client.waitForNotify("play_error", kWaitMs).has_value();
    if (!failed) {
        // Free a read thread blocked in open() so the service can end.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    ASSERT_TRUE(failed) << service.describe();
    expectStillPlays();
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

}  // namespace
