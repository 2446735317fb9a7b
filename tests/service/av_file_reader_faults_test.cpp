// Sources that must not wedge either reader: an http server that answers
// 200 and then sends endless bytes that never make a stream (fast, and as a
// trickle), paths that are no regular file (a FIFO blocks open() for ever),
// and a demuxer that answers "nothing yet" (EAGAIN).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "AudioFixtures.h"
#include "EndlessHttpServer.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "reader/AVFileReader.h"
#include "reader/AVFileReaderExt.h"

namespace {

using fixtures::PcmSpec;
using nettest::EndlessHttpServer;
using nettest::Garbage;

constexpr int kBoundMs = 30000;

// Opens in the background and waits (bounded) for the result. An open that
// never ends is interrupted (and `release` run) so the test can finish; its
// result is then reported as -100.
int boundedOpen(CAVFileReader& reader, const std::string& address,
                const std::function<void()>& release = [] {}) {
    auto opening = std::async(std::launch::async, [&] { return reader.openFile(address.c_str(), 0.0); });
    if (opening.wait_for(std::chrono::milliseconds(kBoundMs)) == std::future_status::ready)
        return opening.get();
    reader.interrupt();
    release();
    opening.get();
    return -100;
}

template <typename Reader>
class ReaderFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerFFmpeg();
        ASSERT_EQ(reader.init(), 0);
        reader.setSupportSampleRate(768000, 32000);
    }
    ScratchDir dir;
    Reader reader;
};

using Readers = ::testing::Types<CAVFileReader, CAVFileReaderExt>;
TYPED_TEST_SUITE(ReaderFaultsTest, Readers);

TYPED_TEST(ReaderFaultsTest, EndlessNonAudioHttpSourceFailsTheOpen) {
    for (Garbage kind : {Garbage::TransportNullPackets, Garbage::EndlessWavChunk}) {
        EndlessHttpServer server(kind, 0);
        EXPECT_EQ(boundedOpen(this->reader, server.url()), -1) << "garbage kind " << static_cast<int>(kind);
        // The byte bound ended it, not the server.
        EXPECT_GE(server.sent(), CAVFileReader::kOpenByteLimit / 2);
        EXPECT_EQ(this->reader.getFormatContext(), nullptr);
    }
    // The reader opens the next source as usual.
    PcmSpec spec = fixtures::pcm(44100, 2, 16, 4410);
    std::string path = this->dir.file("after.wav");
    fixtures::writeWav(path, spec);
    EXPECT_EQ(this->reader.openFile(path.c_str(), 0.0), 0);
}

TYPED_TEST(ReaderFaultsTest, TrickleOfNonAudioFailsAtTheOpenDeadline) {
    // 188 bytes every 5 ms: the byte bound is far away, the deadline is not.
    EndlessHttpServer server(Garbage::TransportNullPackets, 5, 188);
    this->reader.setOpenLimits(0, 1500);
    EXPECT_EQ(boundedOpen(this->reader, server.url()), -1);
    EXPECT_LT(server.sent(), CAVFileReader::kOpenByteLimit);
}

TYPED_TEST(ReaderFaultsTest, PathsThatAreNoRegularFileAreRefusedBeforeOpening) {
    std::string fifo = this->dir.file("music.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A blocked open() of the FIFO returns once a writer has come and gone.
    auto releaseFifo = [&] {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    };
    std::string folder = this->dir.mkdirs("album.flac");
    for (const std::string& address : {fifo, "file:" + fifo, folder, std::string("/dev/zero")}) {
        EXPECT_EQ(boundedOpen(this->reader, address, releaseFifo), -1) << address;
    }
    // A symbolic link to a regular file is still a file.
    PcmSpec spec = fixtures::pcm(44100, 2, 16, 4410);
    std::string path = this->dir.file("real.wav");
    fixtures::writeWav(path, spec);
    std::string link = this->dir.file("link.wav");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(this->reader.openFile(link.c_str(), 0.0), 0);
}

// Answers "nothing yet" before every other read of the demuxer.
template <typename Reader>
class HesitantReader : public Reader {
public:
    // The read-ahead thread calls demuxPacket: it ends before calls_ goes.
    ~HesitantReader() override { this->close(); }

protected:
    int demuxPacket(AVFormatContext* demuxer, AVPacket* packet) override {
        if (calls_++ % 2 == 0) return AVERROR(EAGAIN);
        return Reader::demuxPacket(demuxer, packet);
    }

private:
    std::atomic<int64_t> calls_{0};
};

TYPED_TEST(ReaderFaultsTest, NothingYetFromTheDemuxerIsWaitedForNotTakenForTheEnd) {
    PcmSpec spec = fixtures::pcm(44100, 2, 16, 44100);
    std::string path = this->dir.file("hesitant.wav");
    fixtures::writeWav(path, spec);
    HesitantReader<TypeParam> reader;
    ASSERT_EQ(reader.init(), 0);
    reader.setSupportSampleRate(768000, 32000);
    ASSERT_EQ(reader.openFile(path.c_str(), 0.0), 0);
    reader.setOutputFormat(44100, 2, 32);
    reader.selectStreams(1);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
    EXPECT_TRUE(got == fixtures::expectedSamples(spec, 32)) << "decoded " << got.size() / 2 << " of "
                                                           << spec.frames << " frames";
}

}  // namespace
