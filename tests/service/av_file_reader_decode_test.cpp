// The FFmpeg media reader on files the tests generate: decoding bit for bit,
// time stamps, seeking, the end sequence, audio CD images and network sources.
#include "reader/AVFileReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "HttpFileServer.h"
#include "ReaderFixture.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "media/Metadata.h"

using fixtures::PcmSpec;
using fixtures::pcm;
using reader_fixture::ReaderTest;

// ---------------------------------------------------------------------------
// Decoding bit for bit

struct LosslessCase {
    // Compared with "flac" to pick the writer; any other value is written as WAV.
    const char* format;  // "wav" or "flac"
    int rate, channels, bits;
    // Sample width asked of the reader. Where it differs from bits, the expected samples are
    // converted to it as well, so 16 to 32 is still compared exactly.
    int outBits;
    bool keepChannels;  // output channels = source channels (else the reader's choice)
};

// Adds the case table to the shared fixture, which supplies the reader and the wav() and flac()
// writers.
class LosslessDecode : public ReaderTest, public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(LosslessDecode, SamplesMatchWhatWasWritten) {
    const LosslessCase& c = GetParam();
    // Half a second plus 123 frames, 22173 at 44100 Hz, so that the length is not a round number
    // and a lost or padded tail shows up in the size check.
    PcmSpec spec = pcm(c.rate, c.channels, c.bits, c.rate / 2 + 123);
    std::string name = std::string("lossless.") + c.format;
    std::string path = std::string(c.format) == "flac" ? flac(name, spec) : wav(name, spec);
    // Set before open(), because the output format the reader offers afterwards depends on this
    // range. With the upper limit at 768000 no rate in the table has to be lowered.
    reader.setSupportSampleRate(768000, 32000);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // With keepChannels false the reader's own choice is used, and the assertion further down then
    // requires it to equal the source. The six-channel cases set it to true, since the reader
    // would otherwise offer stereo for them.
    int channels = c.keepChannels ? c.channels : reader.getAudioOutputFormat()->channels;
    reader.setOutputFormat(c.rate, channels, c.outBits);
    reader.selectStreams(1);
    DecodedAudio decoded = decodeAll(reader);
    // -5 is the reader's result for the end of the source; another value here means that decoding
    // stopped early.
    ASSERT_EQ(decoded.lastResult, -5);
    EXPECT_EQ(reader.getEndReported(), 1);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(),
                                                       c.outBits);
    ASSERT_EQ(channels, c.channels) << "bit-exact cases keep the channel count";
    std::vector<int32_t> expect = fixtures::expectedSamples(spec, c.outBits);
    // The sizes must agree before the loop, which indexes both vectors with the same counter.
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expect[i]) << "sample " << i << " of " << got.size();
    // The time stamps cover the file in order.
    ASSERT_FALSE(decoded.timestamps.empty());
    EXPECT_EQ(decoded.timestamps.front(), 0);
    // offsets[i] is where piece i begins in the decoded bytes, so its time follows from the bytes
    // before it. With 2 channels of 32 bits a frame is 8 bytes: offset 8192 is frame 1024, which
    // at 44100 Hz is 23220 microseconds. The tolerance of 1 leaves room for rounding and nothing
    // else.
    for (size_t i = 1; i < decoded.timestamps.size(); ++i) {
        int bytesPerFrame = channels * c.outBits / 8;
        int64_t frames = static_cast<int64_t>(decoded.offsets[i]) / bytesPerFrame;
        EXPECT_NEAR(static_cast<double>(decoded.timestamps[i]), frames * 1e6 / c.rate, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessDecode,
    ::testing::Values(LosslessCase{"wav", 44100, 2, 16, 16, false},  // passed through
                      LosslessCase{"wav", 44100, 2, 16, 32, false},  // through the resampler
                      LosslessCase{"wav", 48000, 1, 16, 32, false},
                      LosslessCase{"wav", 96000, 2, 24, 32, false},
                      LosslessCase{"wav", 48000, 2, 32, 32, false},
                      LosslessCase{"wav", 48000, 6, 24, 32, true},
                      LosslessCase{"wav", 44100, 6, 16, 16, true},
                      LosslessCase{"flac", 44100, 2, 16, 32, false},
                      LosslessCase{"flac", 44100, 2, 16, 16, false},
                      LosslessCase{"flac", 96000, 2, 24, 32, false},
                      LosslessCase{"flac", 48000, 1, 24, 32, false},
                      LosslessCase{"flac", 48000, 6, 24, 32, true}),
    [](const ::testing::TestParamInfo<LosslessCase>& info) {
        const LosslessCase& c = info.param;
        // Gives names such as wav_44100_2ch_16to32. keepChannels is not part of the name, so two
        // cases that differ in nothing else would collide, and GoogleTest requires unique names.
        return std::string(c.format) + "_" + std::to_string(c.rate) + "_" +
               std::to_string(c.channels) + "ch_" + std::to_string(c.bits) + "to" +
               std::to_string(c.outBits);
    });

// The counterpart to the six-channel lossless cases: here the reader's own choice of stereo is
// kept and the channels are mixed. The samples are not compared with exact values, just their
// number and that they are not silence.
TEST_F(ReaderTest, FiveOneIsMixedToStereo) {
    PcmSpec spec = pcm(48000, 6, 24, 24000);
    std::string path = wav("surround.wav", spec);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    ASSERT_EQ(reader.getAudioOutputFormat()->channels, 2);
    reader.setOutputFormat(48000, 2, 32);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    // The rate stays at 48000, so mixing must not change the frame count: 24000 frames * 2
    // channels * 4 bytes = 192000 bytes.
    EXPECT_EQ(decoded.bytes.size(), static_cast<size_t>(spec.frames * 2 * 4));
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
    int nonZero = 0;
    for (int32_t v : got) nonZero += v != 0;
    // A mix of silence would have the right size too. Of the 48000 samples more than 43200 must
    // differ from zero.
    EXPECT_GT(nonZero, static_cast<int>(got.size() * 9 / 10));
}

TEST_F(ReaderTest, ResamplesToTheChosenRate) {
    PcmSpec spec = pcm(96000, 2, 16, 96000);
    std::string path = wav("hires.wav", spec);
    // The upper limit lies below the file's 96000 Hz, which forces the reader to offer 48000.
    reader.setSupportSampleRate(48000, 32000);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    ASSERT_EQ(reader.getAudioOutputFormat()->sampleRate, 48000);
    reader.setOutputFormat(48000, 2, 32);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    // A frame of 2 channels at 32 bits is 8 bytes. One second of input should give about 48000
    // frames; the 200 of slack allow for what the resampler does at the ends of the stream.
    double frames = decoded.bytes.size() / 8.0;
    EXPECT_NEAR(frames, 48000, 200);
}

TEST_F(ReaderTest, LargeFramesGrowTheOutputBuffer) {
    // A tiny output format (a buffer of a few bytes for "one second") must
    // not be overrun by a whole decoded frame.
    PcmSpec spec = pcm(44100, 2, 16, 20000);
    std::string path = wav("large.wav", spec);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.setOutputFormat(1, 2, 32);  // one second = 8 bytes
    reader.setOutputFormat(44100, 2, 32);
    // The last of the three calls is the one in force while decoding. One second is now 100 * 2 *
    // 4 = 800 bytes, after the size has gone up and down again on the same open file.
    reader.setOutputFormat(100, 2, 32);
    // 100 Hz output: the resampler shrinks; the test is that nothing overflows.
    DecodedAudio decoded = decodeAll(reader);
    EXPECT_EQ(decoded.lastResult, -5);
}

// ---------------------------------------------------------------------------
// Time stamps

TEST_F(ReaderTest, FrameAndPacketTimestamps) {
    std::string path = wav("stamps.wav", pcm(44100, 2, 16, 44100));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    int audio = reader.getAudioStreamIndex();
    ASSERT_GE(audio, 0);

    struct FrameCase {
        int64_t pts;      // in the stream's time base (1/44100), or none
        int samples;
        int64_t expectUs;
    } frameCases[] = {
        {0, 1024, 0},
        {AV_NOPTS_VALUE, 1024, 23220},  // continues from the last frame: 1024 / 44100 s
        {AV_NOPTS_VALUE, 512, 46440},   // 2048 / 44100 s
        {44100, 1000, 1000000},
        {AV_NOPTS_VALUE, 100, 1022676},  // 45100 / 44100 s
        {441000, 10, 10000000},
    };
    AVFrame* frame = av_frame_alloc();
    // The order of the rows matters, as they share one reader. A row without a pts starts where
    // the previous one ended: after pts 44100 with 1000 samples the next begins at 45100, or
    // 1022676 microseconds. A row with a pts of its own replaces the running position, as the jump
    // to 10 seconds shows.
    for (const FrameCase& c : frameCases) {
        frame->pts = c.pts;
        // Cleared as well, so that a row without a pts carries no time at all and the result has
        // to come from the running position.
        frame->pkt_dts = AV_NOPTS_VALUE;
        frame->nb_samples = c.samples;
        frame->sample_rate = 44100;
        EXPECT_EQ(reader.frameTimestamp(frame, audio), c.expectUs) << "pts " << c.pts;
    }
    av_frame_free(&frame);

    // Packets are continued by their duration, where frames used their sample count. The first row
    // has its own pts, so the 10 seconds reached by the frames above do not carry over. The third
    // row is 4410 + 441 + 441 = 5292, or 120000 microseconds.
    struct PacketCase {
        int64_t pts;
        int64_t duration;
        int64_t expectUs;
    } packetCases[] = {
        // Rounded to the nearest microsecond.
        {4410, 441, 100000},
        {AV_NOPTS_VALUE, 441, 110000},  // continuation: 4410 + 441
        {AV_NOPTS_VALUE, 441, 120000},
        {88200, 0, 2000000},
    };
    AVPacket* packet = av_packet_alloc();
    for (const PacketCase& c : packetCases) {
        packet->pts = c.pts;
        packet->duration = c.duration;
        EXPECT_EQ(reader.packetTimestamp(packet, audio), c.expectUs) << "pts " << c.pts;
    }
    av_packet_free(&packet);

    // A null frame or packet gives 0 instead of being dereferenced.
    EXPECT_EQ(reader.frameTimestamp(nullptr, audio), 0);
    EXPECT_EQ(reader.packetTimestamp(nullptr, audio), 0);
}

// ---------------------------------------------------------------------------
// Seeking and the end of the source

TEST_F(ReaderTest, SeekLandsWithinFiftyMillisecondsOnALongFile) {
    // Forty seconds, so that the last target, 39.9, still lies inside the file with audio left to
    // read after it.
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 40);
    std::string wavPath = wav("long.wav", spec);
    std::string flacPath = flac("long.flac", spec);
    const double targets[] = {0.0, 0.5, 7.25, 12.345, 20.0, 33.3, 39.9};
    // PCM lands on the sample; FLAC on the start of the frame (4096 samples
    // from the flac tool) around the target.
    const std::pair<std::string, double> files[] = {{wavPath, 0.05}, {flacPath, 4096 / 44100.0}};
    for (const auto& [path, tolerance] : files) {
        ASSERT_EQ(reader.open(path.c_str()), 0) << path;
        // Chosen once per open; the seeks that follow must keep it, since each piece is unpacked
        // as 16-bit stereo.
        reader.setOutputFormat(44100, 2, 16);
        for (double target : targets) {
            ASSERT_EQ(reader.seek(target), 0) << path << " to " << target;
            // A short piece is enough: 64 bytes are 16 stereo frames of 16 bits, which are then
            // looked up in the known pattern.
            DecodedAudio piece = decodeAll(reader, 64);
            ASSERT_GE(piece.bytes.size(), 64u) << path << " at " << target;
            std::vector<int32_t> samples =
                fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 16);
            // The target as a frame number, for example 7.25 s * 44100 = 319725. The search covers
            // 4410 frames, 0.1 s, to either side. That is wider than both tolerances, so a seek
            // that is slightly off is reported with its distance rather than as audio not found.
            int64_t guess = static_cast<int64_t>(target * 44100);
            int64_t at = locatePattern(samples, spec, 16, guess - 4410, guess + 4410);
            ASSERT_GE(at, 0) << path << ": audio after seeking to " << target
                             << " s is not from near there";
            // at is the frame the audio really came from, so this judges the seek by content. The
            // check after it holds the reported time against the same frame, to within a
            // millisecond.
            EXPECT_NEAR(at / 44100.0, target, tolerance) << path;
            // The time stamp tells where the audio came from.
            EXPECT_NEAR(piece.timestamps.front() / 1e6, at / 44100.0, 0.001) << path;
        }
        reader.close();
    }
}

TEST_F(ReaderTest, SeekBoundsAndEndFlags) {
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 2);
    std::string path = wav("two.wav", spec);
    EXPECT_EQ(reader.seek(0.0), -1);  // nothing open
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_DOUBLE_EQ(reader.getSourceDuration(), 2.0);
    // The duration itself is already out of range: valid targets run from 0 up to, but not
    // including, 2.0.
    EXPECT_EQ(reader.seek(2.0), -1);
    EXPECT_EQ(reader.seek(5.0), -1);
    EXPECT_EQ(reader.seek(-0.5), -1);

    // Read to the end, then seek back to 0: everything plays again.
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio first = decodeAll(reader);
    ASSERT_EQ(first.lastResult, -5);
    EXPECT_EQ(reader.getEndReported(), 1);
    int type, size;
    int64_t ts, duration;
    uint8_t* data;
    EXPECT_EQ(reader.readFrame(&type, &ts, &duration, &data, &size), -5);  // stays at the end
    ASSERT_EQ(reader.seek(0.0), 0);
    // A successful seek has to clear the end flag, or the source would still count as finished
    // although it plays again.
    EXPECT_EQ(reader.getEndReported(), 0);
    DecodedAudio again = decodeAll(reader);
    ASSERT_EQ(again.lastResult, -5);
    EXPECT_EQ(again.bytes, first.bytes);
    // Together with the comparison before it this covers the first pass too: both passes equal the
    // written pattern, so the refused seeks at the start did not move the position.
    EXPECT_EQ(again.bytes, fixtures::patternPcm(spec));
}

TEST_F(ReaderTest, OpenFileSeeksToTheStart) {
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 3);
    std::string path = wav("start.wav", spec);
    // The start position is given in seconds, and 1.5 s is frame 66150.
    ASSERT_EQ(reader.openFile(path.c_str(), 1.5), 0);
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio piece = decodeAll(reader, 64);
    std::vector<int32_t> samples = fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 16);
    // The search runs from second 1 to second 2. Audio from the start of the file is not found
    // there, and the negative result then fails the comparison with 1.5.
    int64_t at = locatePattern(samples, spec, 16, 44100, 44100 * 2);
    EXPECT_NEAR(at / 44100.0, 1.5, 0.05);
}

TEST_F(ReaderTest, NothingSelectedGivesError) {
    std::string path = wav("sel.wav", pcm(44100, 2, 16, 441));
    int type, size, key;
    int64_t ts, duration;
    uint8_t* data;
    EXPECT_EQ(reader.readFrame(&type, &ts, &duration, &data, &size), -1);  // not open
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // The argument picks the kind of stream: 1 is audio, 2 is video. Since the WAV has no video,
    // nothing remains selected, and both read calls must fail instead of reporting the end.
    reader.selectStreams(2);  // video only: there is none
    EXPECT_EQ(reader.getAudioStreamIndex(), -1);
    EXPECT_EQ(reader.readFrame(&type, &ts, &duration, &data, &size), -1);
    EXPECT_EQ(reader.readRawPacket(&type, &ts, &duration, &data, &size, &key), -1);
    // Selecting audio again works on the open file: the stream index returns and reading succeeds
    // without another open().
    reader.selectStreams(1);
    EXPECT_GE(reader.getAudioStreamIndex(), 0);
    EXPECT_GE(reader.readFrame(&type, &ts, &duration, &data, &size), 0);
}

// ---------------------------------------------------------------------------
// Audio CD image

TEST_F(ReaderTest, AudioCdImageReadsThroughTheCdDevice) {
    const int64_t frames = 44100 * 2;
    std::string cue = fixtures::writeBinCue(dir.path(), "disc", frames);
    ASSERT_EQ(reader.openAudioCD(cue.c_str(), 0.0), 0);
    FormatRecord* out = reader.getAudioOutputFormat();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->sampleRate, 44100);
    EXPECT_EQ(out->channels, 2);
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 16);
    // The decoded audio may be longer than the image's own frames, so this asks for at least that
    // many and the loop compares just those.
    ASSERT_GE(got.size(), static_cast<size_t>(frames * 2));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(got[static_cast<size_t>(f * 2 + c)], fixtures::cdPatternSample(f, c))
                << "frame " << f;
    reader.close();

    // A start position: the ramp channel tells where the audio comes from.
    ASSERT_EQ(reader.openAudioCD(cue.c_str(), 1.0), 0);
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio piece = decodeAll(reader, 64);
    got = fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 16);
    ASSERT_GE(got.size(), 2u);
    // Channel 1 rises by one every four frames from 1000, so the sample tells the frame to within
    // four. At one second the value is 1000 + 44100 / 4 = 12025, which leads back to (12025 -
    // 1000) * 4 = 44100.
    int64_t at = (got[1] - 1000) * 4;
    EXPECT_NEAR(at / 44100.0, 1.0, 0.05);
}

// ---------------------------------------------------------------------------
// Network source

TEST_F(ReaderTest, HttpSourceDecodesBitForBit) {
    PcmSpec spec = pcm(44100, 2, 16, 44100);
    // INAM is the title entry of a WAV file's INFO list. It lets the test see that tags arrive
    // over the network as well as samples.
    std::string path = wav("net.wav", spec, {{"INAM", "Streamed"}});
    HttpFileServer server(fixtures::readFileBytes(path));
    std::string url = server.url("net.wav");
    ASSERT_EQ(reader.open(url.c_str()), 0);
    EXPECT_EQ(reader.getMetadata()->getTitle(), "Streamed");
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    EXPECT_EQ(decoded.bytes, fixtures::patternPcm(spec));
    // This seek comes after the stream was read to its end, so the reader has to leave the end
    // state and fetch from an earlier position on the server.
    EXPECT_EQ(reader.seek(0.5), 0);
    DecodedAudio piece = decodeAll(reader, 64);
    std::vector<int32_t> samples = fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 16);
    // Audio that is not found gives a negative position, which is far enough from 0.5 s to fail
    // here.
    EXPECT_NEAR(locatePattern(samples, spec, 16, 0, 44100) / 44100.0, 0.5, 0.05);
}

TEST_F(ReaderTest, InterruptEndsAnOpenBlockedOnAStalledServer) {
    PcmSpec spec = pcm(44100, 2, 16, 44100);
    std::string path = wav("stall.wav", spec);
    HttpFileServer::Options options;
    options.stallAfter = 20;  // inside the header: probing waits for more
    HttpFileServer server(fixtures::readFileBytes(path), options);
    std::string url = server.url("stall.wav");

    // 1 stands for "still running": the tests expect 0 or -1 from open(), so any change shows that
    // it returned. It is atomic because the opener thread writes it while this one polls.
    std::atomic<int> result{1};
    std::thread opener([&] { result = reader.open(url.c_str()); });
    // Waits until the server has really stalled. An interrupt sent earlier could come before
    // open() is blocked, and the test would not show what it is meant to.
    ASSERT_TRUE(server.waitForStall(1, 20000));
    reader.interrupt();
    // Bounded wait for the open to give up; should it not, closing the
    // server's connections frees the thread so the test ends either way.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (result.load() == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before the connections are closed. After stop() the open would return as well, and that
    // must not count as an effect of interrupt().
    bool ended = result.load() != 1;
    if (!ended) server.stop();
    opener.join();
    EXPECT_TRUE(ended) << "open did not end after interrupt()";
    EXPECT_EQ(result.load(), -1);
    // The failed open leaves no format context behind.
    EXPECT_EQ(reader.getFormatContext(), nullptr);

    // The next open starts afresh.
    ASSERT_EQ(reader.open(path.c_str()), 0);
}

TEST_F(ReaderTest, LiveStreamOfUnknownLengthReportsZeroDuration) {
    // An MP3 without a frame-count header, served without a length: nothing
    // tells its duration.
    std::string wavPath = wav("live.wav", pcm(44100, 2, 16, 44100));
    std::string mp3 = dir.file("live.mp3");
    // Leaving out the Xing header and both kinds of ID3 tag yields bare MP3 frames.
    ASSERT_TRUE(fixtures::runFfmpeg({"-i", wavPath, "-c:a", "libmp3lame", "-write_xing", "0",
                                     "-id3v2_version", "0", "-write_id3v1", "0", mp3}));
    HttpFileServer::Options options;
    // Without a length the file size cannot be used to estimate the duration, and without ranges
    // the server offers no way to jump.
    options.sendLength = false;
    options.acceptRanges = false;
    HttpFileServer server(fixtures::readFileBytes(mp3), options);
    ASSERT_EQ(reader.open(server.url("live").c_str()), 0);
    EXPECT_EQ(reader.getSourceDuration(), 0.0);
    EXPECT_EQ(reader.seek(0.0), -1);  // nothing to seek in
    reader.setOutputFormat(44100, 2, 32);
    // FFmpeg takes the server's close of a stream without a length for an
    // input error: one -1, then the decoder is drained to the end.
    DecodedAudio decoded = decodeAll(reader, -1, 5);
    EXPECT_EQ(decoded.lastResult, -5);
    EXPECT_LE(decoded.errors, 1);
    // One second is 44100 * 8 = 352800 bytes. MP3 works in whole frames and the encoder adds
    // padding, hence the slack of 0.1 s.
    EXPECT_NEAR(decoded.bytes.size() / (44100.0 * 8), 1.0, 0.1);
}

TEST_F(ReaderTest, FramesLongerThanOneSecondGrowTheBuffer) {
    // FLAC frames of 16384 samples at 8 kHz: one decoded frame holds two
    // seconds, twice what the output buffer is sized for.
    PcmSpec spec = pcm(8000, 2, 16, 16384 * 3 + 100);
    fixtures::writeWav(dir.file("big.wav"), spec);
    std::string path = dir.file("big.flac");
    // The flac tool needs --lax here, because a block size of 16384 at this rate is outside the
    // format's streamable subset.
    ASSERT_TRUE(fixtures::runTool({"flac", "--silent", "--force", "--lax", "--blocksize=16384",
                                   "-o", path, dir.file("big.wav")}));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.setOutputFormat(8000, 2, 32);  // one second: 64000 bytes
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    size_t largest = 0;
    for (size_t i = 0; i < decoded.offsets.size(); ++i) {
        // A piece ends where the next one begins, and the last ends with the data.
        size_t end = i + 1 < decoded.offsets.size() ? decoded.offsets[i + 1] : decoded.bytes.size();
        largest = std::max(largest, end - decoded.offsets[i]);
    }
    // A whole frame is 16384 * 8 = 131072 bytes. A piece above 64000 proves that the buffer grew
    // and the frame was not handed out in parts; the comparison after it proves that nothing was
    // lost.
    EXPECT_GT(largest, 64000u);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
    EXPECT_EQ(got, fixtures::expectedSamples(spec, 32));

    // The same through the resampler at a higher rate.
    reader.close();
    // The lower limit of 32000 lies above the file's 8000 Hz, so the reader has to raise the rate
    // fourfold.
    reader.setSupportSampleRate(768000, 32000);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    ASSERT_EQ(reader.getAudioOutputFormat()->sampleRate, 32000);
    reader.setOutputFormat(32000, 2, 32);
    decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    // 49252 frames become about 197008. The samples are new values after resampling, so just the
    // number is checked, to within 64 frames.
    EXPECT_NEAR(decoded.bytes.size() / 8.0, spec.frames * 4.0, 64);
}

TEST_F(ReaderTest, SeekWorksOnEveryFormat) {
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 3);
    std::string wavPath = wav("any.wav", spec);
    std::string flacPath = flac("any.flac", spec);
    std::string mp3Path = dir.file("any.mp3");
    ASSERT_TRUE(fixtures::writeMp3WithCover(mp3Path, spec, {}, nullptr));
    std::string dsfPath = dir.file("any.dsf");
    // DSD64 has 2822400 one-bit samples per second and channel, which is 352800 bytes.
    fixtures::writeDsf(dsfPath, 2, 352800 * 3);  // three seconds of DSD64
    std::string dffPath = dir.file("any.dff");
    fixtures::writeDff(dffPath, 2, 352800 * 3);
    std::string cuePath = fixtures::writeBinCue(dir.path(), "any", 44100 * 3);

    struct Case {
        std::string path;
        bool audioCd;
        bool raw;  // DSD goes out undecoded
    } cases[] = {{wavPath, false, false}, {flacPath, false, false}, {mp3Path, false, false},
                 {dsfPath, false, true},  {dffPath, false, true},   {cuePath, true, false}};
    for (const Case& c : cases) {
        // The CD image goes through its own open call, here the one without a start position, so
        // that all the positioning is left to seek().
        int result = c.audioCd ? reader.openAudioCdInput(c.path.c_str()) : reader.open(c.path.c_str());
        ASSERT_EQ(result, 0) << c.path;
        reader.selectStreams(1);
        // Forward twice, then back to before the first target, so that a backward seek is covered
        // on each format.
        for (double target : {1.0, 2.5, 0.2}) {
            ASSERT_EQ(reader.seek(target), 0) << c.path << " to " << target;
            int64_t timestamp = -1;
            // DSD is read as raw packets, the rest as decoded frames. Both paths end in a time
            // stamp, which is what gets compared: MP3 is lossy and DSD is not PCM, so the pattern
            // search used for WAV and FLAC would not fit them.
            if (c.raw) {
                int type, size, key;
                int64_t duration;
                uint8_t* data;
                ASSERT_GT(reader.readRawPacket(&type, &timestamp, &duration, &data, &size, &key), 1)
                    << c.path;
            } else {
                DecodedAudio piece = decodeAll(reader, 1);
                ASSERT_FALSE(piece.timestamps.empty()) << c.path;
                timestamp = piece.timestamps.front();
            }
            // 0.1 s is just enough for FLAC, where a seek may land a whole block of 4096 samples,
            // about 93 ms, away from the target.
            EXPECT_NEAR(timestamp / 1e6, target, 0.1) << c.path << " to " << target;
        }
        reader.close();
    }
}
