// The read-ahead reader: decoding through the packet queue, its bound, seeks
// that clear it, closing while a network source stalls, and many open and
// close cycles (leaks show up in the address-sanitizer build).
#include "reader/AVFileReaderExt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "AudioFixtures.h"
#include "HttpFileServer.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "media/Metadata.h"

using fixtures::PcmSpec;

namespace {

using Clock = std::chrono::steady_clock;

using fixtures::pcm;

// Waits for a condition with a generous bound.
template <typename Predicate>
bool waitFor(Predicate predicate, int timeoutMs = 20000) {
    // The predicate is tested before the clock, so a condition that already holds returns true
    // without a sleep, and even a timeoutMs of 0 gets one test. A time-out returns false rather
    // than failing, so callers wrap the call in ASSERT_TRUE.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The reader is declared after the directory and is therefore destroyed first: a source that a
// test leaves open is let go of before the directory object ends.
class ReaderExtTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerFFmpeg();
        ASSERT_EQ(reader.init(), 0);
        reader.setSupportSampleRate(768000, 32000);
    }
    // As the engine does after each open: its own rate, 2 channels, 32 bits,
    // audio only.
    void configureLikeTheEngine() {
        // Call this only after an open that found audio. With no source open the getter gives
        // null, and the assertion then leaves just this helper, not the test that called it.
        FormatRecord* out = reader.getAudioOutputFormat();
        ASSERT_NE(out, nullptr);
        // Whatever the source's width, samples now come out as 32 bits, so a stereo frame takes 8
        // bytes and expected samples have to be asked for at 32 bits too.
        reader.setOutputFormat(out->sampleRate, 2, 32);
        reader.selectStreams(1);
    }

    ScratchDir dir;
    CAVFileReaderExt reader;
};

}  // namespace

TEST_F(ReaderExtTest, FlacDecodesBitForBitThroughTheQueue) {
    // 88200 + 77 gives 88277 frames, an odd number that no even block size divides. The last FLAC
    // block is thus a short one, and losing it at the end of the queue would show.
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 2 + 77);
    std::string path = dir.file("queue.flac");
    ASSERT_TRUE(fixtures::writeFlac(path, spec, {{"TITLE", "Queued"}}));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_TRUE(reader.isReadAheadRunning());
    EXPECT_EQ(reader.getMetadata()->getTitle(), "Queued");
    configureLikeTheEngine();
    DecodedAudio decoded = decodeAll(reader);
    // -5 is the result for the end of the source. Any other last result means decoding broke off,
    // and comparing samples would then say little.
    ASSERT_EQ(decoded.lastResult, -5);
    EXPECT_EQ(reader.getEndReported(), 1);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
    EXPECT_EQ(got, fixtures::expectedSamples(spec, 32));
    EXPECT_EQ(reader.closeFile(), 0);
    EXPECT_FALSE(reader.isReadAheadRunning());
}

TEST_F(ReaderExtTest, WavFormatsDecodeBitForBit) {
    const PcmSpec specs[] = {pcm(44100, 2, 16, 30000), pcm(96000, 2, 24, 50000),
                             pcm(48000, 1, 32, 20000)};
    int index = 0;
    for (const PcmSpec& spec : specs) {
        std::string path = dir.file("f" + std::to_string(index++) + ".wav");
        fixtures::writeWav(path, spec);
        ASSERT_EQ(reader.open(path.c_str()), 0);
        // A local file is read on the decoding thread's CPU (one it may use).
        cpu_set_t allowed;
        ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
        // This has to be a fatal check: -1 stands for no fixed CPU and must not reach CPU_ISSET as
        // an index.
        ASSERT_GE(reader.readAheadCpu(), 0);
        EXPECT_TRUE(CPU_ISSET(reader.readAheadCpu(), &allowed));
        // The output takes the source's own rate and channel count, so nothing is resampled or
        // mixed, the mono file stays mono, and the samples can be compared one by one.
        reader.setOutputFormat(spec.sampleRate, spec.channels, 32);
        reader.selectStreams(1);
        DecodedAudio decoded = decodeAll(reader);
        ASSERT_EQ(decoded.lastResult, -5);
        std::vector<int32_t> got =
            fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
        EXPECT_EQ(got, fixtures::expectedSamples(spec, 32)) << path;
        // The same reader serves all three files, so each must be closed before the next open.
        reader.close();
    }
}

TEST_F(ReaderExtTest, QueueStaysBounded) {
    // Twenty seconds of audio must yield at least kQueueLimit packets. With a shorter file the
    // thread could meet the end first, and the wait for a full queue would run out.
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 20);
    std::string path = dir.file("bounded.wav");
    fixtures::writeWav(path, spec);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    configureLikeTheEngine();
    // Nobody decodes: the read-ahead thread fills the queue up to its bound
    // and no further.
    ASSERT_TRUE(waitFor([&] { return reader.queuedPackets() >= CAVFileReaderExt::kQueueLimit; }));
    // Twenty looks 5 ms apart watch the full queue for about 100 ms, time in which a thread that
    // ignored the bound would overshoot it.
    for (int i = 0; i < 20; ++i) {
        EXPECT_LE(reader.queuedPackets(), CAVFileReaderExt::kQueueLimit);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Decoding a little lets it refill, still within the bound.
    decodeAll(reader, 200000);
    EXPECT_LE(reader.queuedPackets(), CAVFileReaderExt::kQueueLimit);
}

TEST_F(ReaderExtTest, SeekClearsTheQueue) {
    // The file must outlast every target below: the fixed ones reach 25.25 s, the computed ones
    // stay under 28 s and the last seek goes to 29 s.
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 30);
    std::string path = dir.file("seek.flac");
    ASSERT_TRUE(fixtures::writeFlac(path, spec));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    configureLikeTheEngine();
    // Let the queue fill with audio from the start.
    ASSERT_TRUE(waitFor([&] { return reader.queuedPackets() >= 32; }));
    // The order mixes directions: forward to 20, back to 3, then forward twice. Stale packets
    // could come from either side of the new position.
    const double targets[] = {20.0, 3.0, 11.5, 25.25};
    for (double target : targets) {
        ASSERT_EQ(reader.seek(target), 0);
        DecodedAudio piece = decodeAll(reader, 4096);
        // 128 bytes are 16 stereo frames of 32 bits. An empty piece would leave nothing to locate
        // and no first timestamp to read.
        ASSERT_GE(piece.bytes.size(), 128u);
        std::vector<int32_t> samples =
            fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 32);
        // The search covers 8820 frames, or 0.2 s, on both sides of the target. For 3.0 s the
        // guess is frame 132300 and the window runs from 123480 to 141120, so audio left over from
        // the start of the file is not found and gives a negative position.
        int64_t guess = static_cast<int64_t>(target * 44100);
        int64_t at = locatePattern(samples, spec, 32, guess - 8820, guess + 8820);
        ASSERT_GE(at, 0) << "audio after the seek to " << target << " s is from elsewhere";
        // The landing point may be off by up to 4096 frames, about 0.093 s, as a seek in a
        // compressed file can end on a block boundary instead of the exact frame.
        EXPECT_NEAR(at / 44100.0, target, 4096 / 44100.0);
        // Timestamps are in microseconds. They must agree with the audio actually found, not with
        // the requested target, to within a millisecond, or about 44 frames.
        EXPECT_NEAR(piece.timestamps.front() / 1e6, at / 44100.0, 0.001);
        // The rest of the piece follows on without a gap.
        std::vector<int32_t> expect = fixtures::expectedSamples(
            spec, 32, at, static_cast<int64_t>(samples.size()) / 2);
        EXPECT_EQ(samples, expect);
    }
    // Many seeks in a row while the read-ahead thread keeps reading.
    for (int i = 0; i < 40; ++i) {
        // The multiplication comes first, then the remainder, which spreads the targets over 0.00
        // to 27.99 s without a random source. For i = 1, 7919 % 2800 is 2319, so 23.19 s; for i =
        // 2 it is 18.38 s.
        double target = (i * 7919 % 2800) / 100.0;
        ASSERT_EQ(reader.seek(target), 0);
        // Every third round takes only about 32 frames before the next seek and the others about
        // 1024, so seeks meet the read-ahead thread at different stages of refilling.
        DecodedAudio piece = decodeAll(reader, i % 3 == 0 ? 256 : 8192);
        std::vector<int32_t> samples =
            fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 32);
        // The first target is 0, which puts the lower edge of the window at -8820, ahead of the
        // first frame.
        int64_t guess = static_cast<int64_t>(target * 44100);
        int64_t at = locatePattern(samples, spec, 32, guess - 8820, guess + 8820);
        ASSERT_GE(at, 0) << "seek " << i << " to " << target;
        EXPECT_EQ(samples, fixtures::expectedSamples(spec, 32, at,
                                                     static_cast<int64_t>(samples.size()) / 2));
    }
    // And the source still plays to its end after the seeks.
    ASSERT_EQ(reader.seek(29.0), 0);
    DecodedAudio tail = decodeAll(reader);
    EXPECT_EQ(tail.lastResult, -5);
}

TEST_F(ReaderExtTest, EndOfSourceDeliversEveryQueuedPacket) {
    // One second has to fit in the queue whole. Nobody decodes during the wait, so a file that
    // reached the bound would hold the thread there and its end would never be met.
    PcmSpec spec = pcm(44100, 2, 16, 44100);
    std::string path = dir.file("end.wav");
    fixtures::writeWav(path, spec);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // The output format equals the source format, so the decoded bytes can be compared with the
    // file's PCM directly, without unpacking.
    reader.setOutputFormat(44100, 2, 16);
    reader.selectStreams(1);
    // The whole (short) file is queued and the read-ahead thread has met the
    // end before anything is decoded.
    ASSERT_TRUE(waitFor([&] { return reader.hasReadAheadEnded(); }));
    // The end is known while packets still wait. Decoding must hand these out first and report -5
    // only once the queue is empty.
    EXPECT_GT(reader.queuedPackets(), 10);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    EXPECT_EQ(decoded.bytes, fixtures::patternPcm(spec));
}

TEST_F(ReaderExtTest, StartPositionAtOpen) {
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 4);
    std::string path = dir.file("start.wav");
    fixtures::writeWav(path, spec);
    // A start of 0.000001 s is 0.04 of a frame and must land on the first frame like 0.0, while
    // 2.5 s means frame 110250. The tolerance of 0.05 s allows 2205 frames.
    struct Case {
        double seconds;
        double expect;
    } cases[] = {{2.5, 2.5}, {0.000001, 0.0}, {0.0, 0.0}, {1.0, 1.0}};
    for (const Case& c : cases) {
        ASSERT_EQ(reader.openFile(path.c_str(), c.seconds), 0) << c.seconds;
        reader.setOutputFormat(44100, 2, 16);
        reader.selectStreams(1);
        DecodedAudio piece = decodeAll(reader, 64);
        std::vector<int32_t> samples =
            fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 16);
        // The whole file is searched instead of a window around the target, so a wrong start shows
        // up as a measured distance.
        int64_t at = locatePattern(samples, spec, 16, 0, spec.frames);
        EXPECT_NEAR(at / 44100.0, c.expect, 0.05) << c.seconds;
        reader.closeFile();
    }
    // A start position beyond the end fails; the source is closed by closeFile.
    EXPECT_EQ(reader.openFile(path.c_str(), 10.0), -1);
    EXPECT_FALSE(reader.isReadAheadRunning());
    EXPECT_EQ(reader.closeFile(), 0);
    EXPECT_EQ(reader.openFile(path.c_str(), 0.0), 0);
}

TEST_F(ReaderExtTest, AudioCdImageThroughTheReadAheadThread) {
    std::string cue = fixtures::writeBinCue(dir.path(), "disc", 44100 * 3);
    ASSERT_EQ(reader.openAudioCD(cue.c_str(), 0.1), 0);
    reader.setOutputFormat(44100, 2, 16);
    reader.selectStreams(1);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 16);
    ASSERT_GE(got.size(), 2u);
    // This turns a sample back into its frame number, taking the right channel's value as 1000
    // plus a quarter of the frame. A start at frame 4410 would give 2102, and (2102 - 1000) * 4 is
    // 4408, or 0.09995 s. The division loses at most 3 frames.
    int64_t first = (got[1] - 1000) * 4;
    EXPECT_NEAR(first / 44100.0, 0.1, 0.05);
    // Sector by sector to the end of the image, nothing past it.
    EXPECT_NEAR(got.size() / 2 / 44100.0, 3.0 - first / 44100.0, 0.05);
}

TEST_F(ReaderExtTest, DsfRawPacketsThroughTheQueue) {
    std::string path = dir.file("raw.dsf");
    fixtures::writeDsf(path, 2, 8 * 4096);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_EQ(reader.isDsd(), 1);
    // No output format is set, because raw packets are handed over without conversion.
    reader.selectStreams(1);
    DecodedAudio raw = readAllRaw(reader);
    ASSERT_EQ(raw.lastResult, -5);
    ASSERT_EQ(raw.bytes.size(), static_cast<size_t>(8 * 4096 * 2));
    for (size_t i = 0; i < raw.bytes.size(); ++i) {
        // Blocks of 4096 bytes alternate between the two channels, so a pair takes 8192. Byte
        // 12300 lies in pair 1, channel 1, at offset 12, and must equal byte 4108 of that channel.
        int64_t block = static_cast<int64_t>(i) / 8192;
        int channel = static_cast<int>((i / 4096) % 2);
        ASSERT_EQ(raw.bytes[i], fixtures::patternDsdByte(block * 4096 + i % 4096, channel)) << i;
    }
}

TEST_F(ReaderExtTest, HttpSourceThroughTheQueue) {
    PcmSpec spec = pcm(48000, 2, 24, 48000);
    std::string path = dir.file("net.wav");
    fixtures::writeWav(path, spec);
    HttpFileServer server(fixtures::readFileBytes(path));
    ASSERT_EQ(reader.open(server.url("net.wav").c_str()), 0);
    // A network source's reads wait on the peer: its thread runs anywhere.
    EXPECT_EQ(reader.readAheadCpu(), -1);
    reader.setOutputFormat(48000, 2, 32);
    reader.selectStreams(1);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
    EXPECT_EQ(got, fixtures::expectedSamples(spec, 32));
}

// One read-ahead thread serves the reader's sources in turn: each open
// places it anew (a local file beside the decoder, a stream and a disc
// anywhere, a disc without real-time scheduling) and each source plays whole.
TEST_F(ReaderExtTest, OneThreadServesFilesStreamsAndDiscsInTurn) {
    PcmSpec spec = pcm(48000, 2, 24, 48000);
    std::string path = dir.file("turns.wav");
    fixtures::writeWav(path, spec);
    HttpFileServer server(fixtures::readFileBytes(path));
    std::string cue = fixtures::writeBinCue(dir.path(), "turns", 44100 * 2);
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    // A failed ASSERT inside the lambda returns from the lambda only; the round then goes on to
    // close the source.
    auto playsWhole = [&] {
        configureLikeTheEngine();
        DecodedAudio decoded = decodeAll(reader);
        ASSERT_EQ(decoded.lastResult, -5);
        std::vector<int32_t> got =
            fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
        EXPECT_EQ(got, fixtures::expectedSamples(spec, 32));
    };
    // Whether real-time scheduling is granted depends on the rights of the process running the
    // test, so no fixed value is expected. The first round's answer is kept as the measure for the
    // second.
    bool fileRealtime = false;
    // The second round matters most: its file is opened after a disc, so the thread has to get
    // back both a CPU and the scheduling the disc open took away.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(reader.open(path.c_str()), 0);
        ASSERT_GE(reader.readAheadCpu(), 0);
        EXPECT_TRUE(CPU_ISSET(reader.readAheadCpu(), &allowed));
        if (round == 0) fileRealtime = reader.hasRealtimeReadAhead();
        EXPECT_EQ(reader.hasRealtimeReadAhead(), fileRealtime);
        playsWhole();
        ASSERT_EQ(reader.closeFile(), 0);

        ASSERT_EQ(reader.open(server.url("turns.wav").c_str()), 0);
        EXPECT_EQ(reader.readAheadCpu(), -1);
        playsWhole();
        ASSERT_EQ(reader.closeFile(), 0);

        ASSERT_EQ(reader.openAudioCD(cue.c_str(), 0.0), 0);
        EXPECT_EQ(reader.readAheadCpu(), -1);
        EXPECT_FALSE(reader.hasRealtimeReadAhead());
        reader.setOutputFormat(44100, 2, 16);
        reader.selectStreams(1);
        DecodedAudio disc = decodeAll(reader);
        ASSERT_EQ(disc.lastResult, -5);
        // A frame of 16-bit stereo takes 4 bytes, so the 2 s image should give about 352800 bytes.
        EXPECT_NEAR(disc.bytes.size() / 4 / 44100.0, 2.0, 0.05);
        ASSERT_EQ(reader.closeFile(), 0);
    }
}

TEST_F(ReaderExtTest, CloseEndsAReadBlockedOnAStalledServer) {
    // Ten seconds are 1764000 bytes of samples, well over the 1000000 after which the server
    // stalls, so the source can't finish before the stall.
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 10);
    std::string path = dir.file("stall.wav");
    fixtures::writeWav(path, spec);
    HttpFileServer::Options options;
    options.stallAfter = 1000000;  // enough to probe and play a little
    HttpFileServer server(fixtures::readFileBytes(path), options);
    ASSERT_EQ(reader.open(server.url("stall.wav").c_str()), 0);
    configureLikeTheEngine();
    // Play what arrived until the read-ahead thread sits in a read that the
    // server never answers.
    ASSERT_TRUE(server.waitForStall(1, 20000));
    // 150000 bytes of output are 18750 frames, which need only 75000 bytes of the source. These
    // arrived long before the stall, so decoding does not wait on the server.
    DecodedAudio decoded = decodeAll(reader, 150000);
    EXPECT_GE(decoded.bytes.size(), 150000u);

    // closeFile runs on another thread so that its time can be limited here.
    auto closing = std::async(std::launch::async, [&] { return reader.closeFile(); });
    bool closed = closing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Both get() and the future's destructor wait for the task, so without this a hung close would
    // hang the whole test run.
    if (!closed) server.stop();  // frees the read so the test can end
    EXPECT_TRUE(closed) << "closeFile hung on the stalled source";
    EXPECT_EQ(closing.get(), 0);
    EXPECT_FALSE(reader.isReadAheadRunning());

    // The reader is usable again.
    ASSERT_EQ(reader.open(path.c_str()), 0);
}

TEST_F(ReaderExtTest, DestroyingAnOpenReaderStopsItsThread) {
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 5);
    std::string path = dir.file("destroy.wav");
    fixtures::writeWav(path, spec);
    for (int i = 0; i < 5; ++i) {
        auto other = std::make_unique<CAVFileReaderExt>();
        ASSERT_EQ(other->init(), 0);
        ASSERT_EQ(other->open(path.c_str()), 0);
        // Odd rounds decode a little first, so the destructor meets a reader in use as well as one
        // whose packets nobody took. No round calls closeFile.
        if (i % 2) decodeAll(*other, 10000);
        other.reset();
    }
}

TEST_F(ReaderExtTest, CloseWithoutOpenAndAfterAFailedOpen) {
    EXPECT_EQ(reader.closeFile(), 0);
    EXPECT_EQ(reader.open(dir.file("missing.flac").c_str()), -1);
    EXPECT_FALSE(reader.isReadAheadRunning());
    EXPECT_EQ(reader.closeFile(), 0);
    EXPECT_EQ(reader.open("concat:/etc/hostname|/etc/hostname"), -1);
    EXPECT_EQ(reader.closeFile(), 0);
}

TEST_F(ReaderExtTest, ManyOpenCloseCycles) {
    PcmSpec spec = pcm(44100, 2, 16, 4410);
    std::string wav = dir.file("cycle.wav");
    fixtures::writeWav(wav, spec, {{"INAM", "Cycle"}});
    std::string flac = dir.file("cycle.flac");
    ASSERT_TRUE(fixtures::writeFlac(flac, spec, {{"TITLE", "Cycle"}}));
    std::string mp3 = dir.file("cycle.mp3");
    ASSERT_TRUE(fixtures::writeMp3WithCover(mp3, spec, {{"title", "Cycle"}}, nullptr));
    std::string bad = dir.write("bad.wav", "RIFF....WAVEfmt garbage");
    const std::string sources[] = {wav, flac, mp3, bad};
    int opened = 0;
    // 200 rounds over four sources give 50 opens of each, and three of the four are good, hence
    // the 150 at the end.
    for (int i = 0; i < 200; ++i) {
        const std::string& source = sources[i % 4];
        int result = reader.open(source.c_str());
        if (source == bad) {
            EXPECT_EQ(result, -1);
        } else {
            ASSERT_EQ(result, 0) << source;
            ++opened;
            configureLikeTheEngine();
            // The periods 3, 5 and 4 share no factor, so within 60 rounds each source meets every
            // mix of decoding and seeking, including a close straight after the open.
            if (i % 3 == 0) decodeAll(reader, 4096);
            if (i % 5 == 0) reader.seek(0.05);
        }
        EXPECT_EQ(reader.closeFile(), 0);
    }
    EXPECT_EQ(opened, 150);
}

// Runs in a child process: takes away the right to real-time scheduling,
// then plays a file; exits 0 when the reader fell back and played it. The
// child made `scratch` for itself and removes it, as _exit runs no destructor.
[[noreturn]] void playWithoutRealtimePrivilege(const std::string& path, const std::string& scratch) {
    // Both the limit and the capability have to go: CAP_SYS_NICE overrides RLIMIT_RTPRIO, and a
    // limit above zero would allow real-time scheduling without the capability.
    rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface passes 64 capability bits as two 32-bit halves, so the kernel
    // fills two elements.
    __user_cap_data_struct caps[2] = {};
    // The present sets are read first, so that only one bit changes and the other capabilities
    // stay as they are. CAP_SYS_NICE is below 32 and so sits in the first half.
    syscall(SYS_capget, &header, caps);
    caps[0].effective &= ~(1u << CAP_SYS_NICE);
    caps[0].permitted &= ~(1u << CAP_SYS_NICE);
    // The call changes the calling thread only, and threads started later inherit the result. It
    // must therefore come before the reader is created.
    syscall(SYS_capset, &header, caps);

    registerFFmpeg();
    bool ok;
    {
        // The inner block ends the reader, and with it its thread, before the directory is removed
        // and the process exits.
        CAVFileReaderExt reader;
        reader.init();
        ok = reader.open(path.c_str()) == 0 && !reader.hasRealtimeReadAhead();
        if (ok) {
            reader.setOutputFormat(44100, 2, 16);
            reader.selectStreams(1);
            DecodedAudio decoded = decodeAll(reader);
            // One second of 16-bit stereo is 44100 * 4 = 176400 bytes; the fallback must deliver
            // all of them.
            ok = decoded.lastResult == -5 && decoded.bytes.size() == 44100u * 4;
        }
        reader.closeFile();
    }
    std::error_code ec;
    // With an error_code the removal does not throw, so a failed clean-up can't change the exit
    // status.
    std::filesystem::remove_all(scratch, ec);
    // _exit leaves stdio buffers unwritten, so pending output is flushed by hand.
    fflush(stdout);
    _exit(ok ? 0 : 1);
}

TEST(ReaderExtRealtime, FallsBackToDefaultSchedulingWithoutPrivilege) {
    ScratchDir dir;
    std::string path = dir.file("rt.wav");
    fixtures::writeWav(path, pcm(44100, 2, 16, 44100));
    // This style starts the test program anew for the child and runs this test up to the statement
    // below. The child thus makes its own directory and file, and inherits no threads from earlier
    // tests. It must be set before EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(playWithoutRealtimePrivilege(path, dir.path()), ::testing::ExitedWithCode(0), "");
}
