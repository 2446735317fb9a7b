// The FFmpeg media reader on files the tests generate: probing, the output
// format it picks, tags, decoding bit for bit, time stamps, seeking, the end
// sequence, damaged files and refused addresses.
#include "reader/AVFileReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>

#include "AudioFixtures.h"
#include "HttpFileServer.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "media/Metadata.h"

using fixtures::PcmSpec;

namespace {

// Fixture for the tests that need an opened source. GoogleTest builds a new object for each test,
// so a test starts with its own directory and a reader that has opened nothing, and no state
// passes from one test to another.
class ReaderTest : public ::testing::Test {
protected:
    // registerFFmpeg() runs before the reader is set up. A failed ASSERT here makes GoogleTest
    // skip the test body, so no test runs on a reader whose init() failed.
    void SetUp() override {
        registerFFmpeg();
        ASSERT_EQ(reader.init(), 0);
    }
    std::string wav(const std::string& name, const PcmSpec& spec, const fixtures::Tags& tags = {}) {
        std::string path = dir.file(name);
        fixtures::writeWav(path, spec, tags);
        return path;
    }
    // Uses EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a string. After a failed write the test therefore goes on and
    // usually stops at its own ASSERT on open().
    std::string flac(const std::string& name, const PcmSpec& spec,
                     const fixtures::Tags& tags = {}) {
        std::string path = dir.file(name);
        EXPECT_TRUE(fixtures::writeFlac(path, spec, tags));
        return path;
    }

    // Declared before the reader on purpose: members are destroyed in reverse order, so the reader
    // goes first, while the directory object that holds its files still exists.
    ScratchDir dir;
    CAVFileReader reader;
};

using fixtures::pcm;

}  // namespace

// ---------------------------------------------------------------------------
// Plain functions

TEST(ChooseBestSampleRate, Table) {
    // Columns are rate, upper limit, lower limit, result. A rate inside the limits is kept and one
    // below them is raised to the lower limit. One above them is halved until it fits, which keeps
    // the ratio simple: 705600 with a limit of 192000 gives 352800, then 176400, and 200000 gives
    // 100000 rather than 192000.
    struct Case {
        int rate, max, min, expect;
    } cases[] = {
        {44100, 768000, 32000, 44100},    {22050, 768000, 32000, 32000},
        {8000, 768000, 32000, 32000},     {32000, 768000, 32000, 32000},
        {768000, 768000, 32000, 768000},  {1536000, 768000, 32000, 768000},
        {384000, 192000, 32000, 192000},  {352800, 192000, 32000, 176400},
        {705600, 192000, 32000, 176400},  {96000, 48000, 32000, 48000},
        {88200, 48000, 32000, 44100},     {192000, 192000, 44100, 192000},
        {11025, 192000, 44100, 44100},    {200000, 192000, 32000, 100000},
    };
    // The message prints the limits as min..max, the reverse of their order in the table and in
    // the call.
    for (const Case& c : cases)
        EXPECT_EQ(chooseBestSampleRate(c.rate, c.max, c.min), c.expect)
            << c.rate << " in " << c.min << ".." << c.max;
}

TEST(PixelFormatOf, Table) {
    // The ids 0 to 5 are the whole range. The neighbours on both sides, 6 and -1, must give -1,
    // which is also FFmpeg's value for no pixel format.
    EXPECT_EQ(pixelFormatOf(0), AV_PIX_FMT_RGB24);
    EXPECT_EQ(pixelFormatOf(1), AV_PIX_FMT_RGB565LE);
    EXPECT_EQ(pixelFormatOf(2), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(pixelFormatOf(3), AV_PIX_FMT_NV12);
    EXPECT_EQ(pixelFormatOf(4), AV_PIX_FMT_NV21);
    EXPECT_EQ(pixelFormatOf(5), AV_PIX_FMT_RGBA);
    EXPECT_EQ(pixelFormatOf(6), -1);
    EXPECT_EQ(pixelFormatOf(-1), -1);

    // Room for one 8 x 4 picture at 3 bytes a pixel, 96 bytes, which is what format 0 (RGB24)
    // needs without padding.
    std::vector<uint8_t> buffer(8 * 4 * 3);
    AVFrame* picture = av_frame_alloc();
    EXPECT_TRUE(fillPicture(buffer.data(), 8, 4, 0, picture));
    // The frame points into the caller's buffer instead of holding a copy, so the buffer must
    // outlive every use of the frame. A row is 8 * 3 = 24 bytes, with no alignment added.
    EXPECT_EQ(picture->data[0], buffer.data());
    EXPECT_EQ(picture->linesize[0], 24);
    // 9 is no known format id, so there is no layout to fill in and the call reports false.
    EXPECT_FALSE(fillPicture(buffer.data(), 8, 4, 9, picture));
    av_frame_free(&picture);
}

TEST(FindInputFormat, KnownAndUnknown) {
    registerFFmpeg();
    EXPECT_NE(findInputFormat("wav"), nullptr);
    // libcdio is an FFmpeg input device, not an ordinary file format, so the lookup has to cover
    // devices too. The audio CD tests further down depend on it.
    EXPECT_NE(findInputFormat("libcdio"), nullptr);
    EXPECT_EQ(findInputFormat("no-such-format"), nullptr);
}

TEST(ToUtf8, Table) {
    struct Case {
        const char* localLang;  // null: unset
        const char* input;
        // No value means that the conversion failed, which is different from an empty string:
        // empty input converts to empty output.
        std::optional<std::string> expect;
    } cases[] = {
        // Valid UTF-8 is copied whatever LOCAL_LANG says.
        {nullptr, "plain ascii", std::string("plain ascii")},
        {"zh_CN.GBK", "caf\xc3\xa9", std::string("caf\xc3\xa9")},
        {"zh_CN.GBK", "\xe4\xb8\xad\xe6\x96\x87", std::string("\xe4\xb8\xad\xe6\x96\x87")},
        {nullptr, "\xf0\x9f\x8e\xb5 note", std::string("\xf0\x9f\x8e\xb5 note")},
        {nullptr, "", std::string("")},
        // Latin-1 when LOCAL_LANG is unset or has no ".charset" at the 6th place.
        {nullptr, "Caf\xe9", std::string("Caf\xc3\xa9")},
        {"C", "Caf\xe9", std::string("Caf\xc3\xa9")},
        {"en.UTF-8", "\xe9t\xe9", std::string("\xc3\xa9t\xc3\xa9")},
        {"de_DE.ISO-8859-15", "\xa4", std::string("\xe2\x82\xac")},
        // GBK from LOCAL_LANG.
        {"zh_CN.GBK", "\xd6\xd0\xce\xc4", std::string("\xe4\xb8\xad\xe6\x96\x87")},
        {"zh_CN.GBK", "ab\xd6\xd0", std::string("ab\xe4\xb8\xad")},
        // Forms that are not UTF-8 go through the converter.
        {nullptr, "\xc0\xaf", std::string("\xc3\x80\xc2\xaf")},               // overlong
        {nullptr, "\xed\xa0\x80", std::string("\xc3\xad\xc2\xa0\xc2\x80")},   // surrogate
        {nullptr, "\xf4\x90\x80\x80", std::string("\xc3\xb4\xc2\x90\xc2\x80\xc2\x80")},
        {nullptr, "\xe4\xb8", std::string("\xc3\xa4\xc2\xb8")},               // cut short
        // A GBK text cut inside a character: the converted prefix.
        {"zh_CN.GBK", "\xd6\xd0\xce", std::string("\xe4\xb8\xad")},
        // No converter for that character set.
        {"xx_XX.NO-SUCH-CHARSET", "Caf\xe9", std::nullopt},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so the setting of one case ends with its iteration and cannot
        // reach the next.
        std::optional<ScopedEnv> env;
        if (c.localLang) env.emplace("LOCAL_LANG", c.localLang);
        else env.emplace("LOCAL_LANG", "");
        // Unset and empty are different states of a variable, and ScopedEnv is given a value in
        // both branches, so the unset cases remove the variable after it has been set.
        if (!c.localLang) unsetenv("LOCAL_LANG");
        std::optional<std::string> got = toUtf8(c.input);
        // First compares whether there is a result at all. EXPECT does not stop the test, so the
        // values are read only when both sides have one.
        EXPECT_EQ(got.has_value(), c.expect.has_value()) << c.input;
        if (got && c.expect) {
            EXPECT_EQ(*got, *c.expect) << "input " << c.input;
        }
    }
    // A null pointer gives no value, while the empty string in the table gives an empty result.
    EXPECT_FALSE(toUtf8(nullptr).has_value());
}

// ---------------------------------------------------------------------------
// Opening and probing

TEST_F(ReaderTest, OutputFormatTable) {
    // One row holds the source, the limits given to the reader, the output format it should pick,
    // and what it should report about the codec. Rows with 3 or 6 channels come out as 2 while
    // mono stays mono, and 24-bit sources come out as 32 bits while 16-bit ones stay at 16.
    struct Case {
        PcmSpec spec;
        int maxRate, minRate;
        int outRate, outChannels, outBits;
        int codecBits;
        const char* codecName;
        bool asFlac;
    } cases[] = {
        {pcm(44100, 2, 16, 4410), 768000, 32000, 44100, 2, 16, 16, "pcm_s16le", false},
        {pcm(44100, 1, 16, 4410), 768000, 32000, 44100, 1, 16, 16, "pcm_s16le", false},
        {pcm(48000, 6, 24, 4800), 768000, 32000, 48000, 2, 32, 24, "pcm_s24le", false},
        {pcm(96000, 2, 32, 9600), 768000, 32000, 96000, 2, 32, 32, "pcm_s32le", false},
        {pcm(22050, 2, 16, 2205), 768000, 32000, 32000, 2, 16, 16, "pcm_s16le", false},
        {pcm(192000, 2, 24, 9600), 96000, 32000, 96000, 2, 32, 24, "pcm_s24le", false},
        {pcm(176400, 3, 16, 9600), 48000, 32000, 44100, 2, 16, 16, "pcm_s16le", false},
        {pcm(44100, 2, 16, 4410), 768000, 32000, 44100, 2, 16, 16, "flac", true},
        {pcm(96000, 6, 24, 9600), 768000, 32000, 96000, 2, 32, 24, "flac", true},
        {pcm(8000, 1, 16, 800), 768000, 32000, 32000, 1, 16, 16, "flac", true},
    };
    int index = 0;
    // One reader serves all the rows, so the loop also checks that close() leaves nothing behind
    // that would spoil the next open().
    for (const Case& c : cases) {
        std::string name = "format" + std::to_string(index++) + (c.asFlac ? ".flac" : ".wav");
        std::string path = c.asFlac ? flac(name, c.spec) : wav(name, c.spec);
        // The limits have to be set before open(), because the output format is read straight
        // after it. With 48000 as the upper limit, the 176400 Hz row is halved twice to 44100.
        reader.setSupportSampleRate(c.maxRate, c.minRate);
        ASSERT_EQ(reader.open(path.c_str()), 0) << name;
        FormatRecord* out = reader.getAudioOutputFormat();
        FormatRecord* codec = reader.getAudioCodecFormat();
        // Fatal checks, because the lines below read through both pointers.
        ASSERT_NE(out, nullptr);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(out->sampleRate, c.outRate) << name;
        EXPECT_EQ(out->channels, c.outChannels) << name;
        EXPECT_EQ(out->bitsPerSample, c.outBits) << name;
        EXPECT_STREQ(out->name, "PCM");
        // The codec record describes the source as stored, so the limits on the output rate must
        // not show in it: the 22050 Hz row reports 22050 here and 32000 in the output format.
        EXPECT_EQ(codec->sampleRate, c.spec.sampleRate) << name;
        EXPECT_EQ(codec->channels, c.spec.channels) << name;
        EXPECT_EQ(codec->bitsPerSample, c.codecBits) << name;
        EXPECT_STREQ(codec->name, c.codecName) << name;
        EXPECT_EQ(reader.isDsd(), 0);
        EXPECT_TRUE(reader.hasAudio());
        EXPECT_FALSE(reader.hasVideo());
        EXPECT_EQ(reader.getVideoOutputFormat(), nullptr);
        EXPECT_STREQ(reader.getPath(), path.c_str());
        // Length in seconds is frames over rate, for instance 4410 / 44100 = 0.1, with one
        // millisecond allowed.
        EXPECT_NEAR(reader.getSourceDuration(),
                    static_cast<double>(c.spec.frames) / c.spec.sampleRate, 0.001);
        EXPECT_EQ(reader.close(), 0);
        // The getter gives null once the source is closed, so the records fetched above are used
        // only before close().
        EXPECT_EQ(reader.getAudioOutputFormat(), nullptr);
    }
}

TEST_F(ReaderTest, DsdSourcesDecodeAt192kWhateverTheRenderSupports) {
    struct Case {
        std::string name;
        const char* codec;
    } cases[] = {{"a.dsf", "dsd_lsbf_planar"}, {"a.dff", "dsd_msbf"}};
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        if (c.name.find(".dsf") != std::string::npos)
            fixtures::writeDsf(path, 2, 3 * 4096);
        else
            fixtures::writeDff(path, 2, 3 * 4096);
        // Both limits lie far below 192000. The rate expected below therefore shows that they do
        // not apply to DSD sources.
        reader.setSupportSampleRate(48000, 32000);
        ASSERT_EQ(reader.open(path.c_str()), 0) << c.name;
        EXPECT_EQ(reader.isDsd(), 1);
        EXPECT_EQ(reader.getAudioOutputFormat()->sampleRate, 192000);
        EXPECT_STREQ(reader.getAudioCodecFormat()->name, c.codec);
        // FFmpeg counts the rate of DSD in bytes per channel: 2822400 one-bit samples a second / 8
        // = 352800.
        EXPECT_EQ(reader.getAudioCodecFormat()->sampleRate, 352800);

        // Decoded to PCM through the resampler: 2 channels, 32 bits.
        reader.setOutputFormat(192000, 2, 32);
        DecodedAudio decoded = decodeAll(reader);
        EXPECT_EQ(decoded.lastResult, -5) << c.name;
        EXPECT_GT(decoded.bytes.size(), 0u);
        // A frame is 2 channels * 4 bytes = 8 bytes, so a remainder would mean that a frame was
        // cut. The sample values are not compared, since the conversion from DSD filters the
        // signal.
        EXPECT_EQ(decoded.bytes.size() % 8, 0u);
        reader.close();
    }
}

TEST_F(ReaderTest, DsfRawPacketsHoldTheFileBytes) {
    std::string path = dir.file("raw.dsf");
    // Five whole blocks of 4096 bytes for each channel, so no block is partly filled and the byte
    // count below is exact: 5 * 4096 * 2 = 40960.
    const int64_t perChannel = 5 * 4096;
    fixtures::writeDsf(path, 2, perChannel);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // 1 selects audio only and 2 video only, the same numbers that readFrame() reports as the type
    // of what it delivers.
    reader.selectStreams(1);
    DecodedAudio raw = readAllRaw(reader);
    // -5 is the reader's result for a regular end of the source, as opposed to -1 for an error.
    // The tests use it to tell a complete read from one that broke off.
    ASSERT_EQ(raw.lastResult, -5);
    EXPECT_EQ(reader.getEndReported(), 1);
    // Each packet is one block per channel: 4096 bytes left, 4096 right.
    ASSERT_EQ(raw.bytes.size(), static_cast<size_t>(perChannel * 2));
    // Blocks alternate left and right. Byte 97 of the second right block sits at (1 * 2 + 1) *
    // 4096 + 97 = 12385 and must equal byte 4096 + 97 = 4193 of the right channel's pattern.
    // Stepping by 97 samples 43 places in each block instead of all 4096.
    for (int64_t block = 0; block < perChannel / 4096; ++block)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; i += 97)
                ASSERT_EQ(raw.bytes[static_cast<size_t>((block * 2 + c) * 4096 + i)],
                          fixtures::patternDsdByte(block * 4096 + i, c));
    // Time stamps advance by a block: 4096 bytes at 352800 bytes per second.
    ASSERT_GE(raw.timestamps.size(), 2u);
    // The exact step is 4096 * 1000000 / 352800, about 11609.98 microseconds, so the second stamp
    // should be close to 11610.
    EXPECT_EQ(raw.timestamps[0], 0);
    EXPECT_NEAR(static_cast<double>(raw.timestamps[1]), 4096 * 1e6 / 352800, 2.0);
}

TEST_F(ReaderTest, DffRawPacketsHoldTheFileBytes) {
    std::string path = dir.file("raw.dff");
    const int64_t perChannel = 20000;
    fixtures::writeDff(path, 2, perChannel);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.selectStreams(1);
    DecodedAudio raw = readAllRaw(reader);
    ASSERT_EQ(raw.lastResult, -5);
    ASSERT_EQ(raw.bytes.size(), static_cast<size_t>(perChannel * 2));
    // Here the channels alternate byte by byte, not block by block as in DSF: byte 3 of the right
    // channel is at 3 * 2 + 1 = 7. A reader that treated both formats alike would fail one of the
    // two tests.
    for (int64_t i = 0; i < perChannel; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(raw.bytes[static_cast<size_t>(i * 2 + c)], fixtures::patternDsdByte(i, c))
                << i;
}

TEST_F(ReaderTest, SecondOpenFailsAndReopenAfterCloseWorks) {
    std::string path = wav("twice.wav", pcm(44100, 2, 16, 4410));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // A second open() is refused and must not disturb the first source: close() below still finds
    // it and returns 0.
    EXPECT_EQ(reader.open(path.c_str()), -1);
    // init() gives 0 on the first call, made in SetUp(), and 1 on a repeated one, so calling it
    // again is not an error.
    EXPECT_EQ(reader.init(), 1);
    EXPECT_EQ(reader.close(), 0);
    // A null format context is how the tests recognise that nothing is open, here and after each
    // failed open().
    EXPECT_EQ(reader.getFormatContext(), nullptr);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_NE(reader.getFormatContext(), nullptr);
}

// Checks a source with pictures and no sound, including the meaning that the shared format record
// takes on for video.
TEST_F(ReaderTest, VideoOnlyFileOpensWithoutAudioFormat) {
    std::string path = dir.file("video.mkv");
    // 0.2 seconds at 10 pictures a second makes exactly two pictures of 32 x 24, the number the
    // loop below waits for.
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc=s=32x24:d=0.2:r=10", "-c:v",
                                     "ffv1", path}));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_FALSE(reader.hasAudio());
    EXPECT_TRUE(reader.hasVideo());
    EXPECT_EQ(reader.getAudioOutputFormat(), nullptr);
    ASSERT_NE(reader.getVideoOutputFormat(), nullptr);
    // For video the record reuses the audio fields: sampleRate holds the width and channels the
    // height.
    EXPECT_EQ(reader.getVideoOutputFormat()->sampleRate, 32);
    EXPECT_EQ(reader.getVideoOutputFormat()->channels, 24);
    EXPECT_STREQ(reader.getVideoOutputFormat()->name, "RGB888");
    EXPECT_EQ(reader.readMetadata(), -1);

    // Pictures come out as RGB24 of the stream's size.
    int type = 0, size = 0;
    int64_t ts = 0, duration = 0;
    uint8_t* data = nullptr;
    int pictures = 0;
    // A call may deliver nothing and still be no failure, so results of 0 are simply tried again.
    // The limit of 1000 calls ends the loop should no picture ever arrive.
    for (int i = 0; i < 1000 && pictures < 2; ++i) {
        int result = reader.readFrame(&type, &ts, &duration, &data, &size);
        if (result == -5) break;
        if (result > 0) {
            // 2 marks video. The size is 32 * 24 * 3 = 2304 bytes, so rows follow each other
            // without padding.
            EXPECT_EQ(type, 2);
            EXPECT_EQ(size, 32 * 24 * 3);
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 2);
}

// ---------------------------------------------------------------------------
// Metadata

TEST_F(ReaderTest, WavInfoTagsFillTheRecord) {
    // The four-letter keys are the tag names of the RIFF INFO list, the place where WAV files keep
    // title, artist, album, genre and track.
    std::string path = wav("tagged.wav", pcm(44100, 2, 16, 441),
                           {{"INAM", "Song"}, {"IART", "Band"}, {"IPRD", "Record"},
                            {"IGNR", "Jazz"}, {"ITRK", "7"}});
    ASSERT_EQ(reader.open(path.c_str()), 0);
    CMetadata* meta = reader.getMetadata();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->getTitle(), "Song");
    EXPECT_EQ(meta->getArtist(), "Band");
    EXPECT_EQ(meta->getAlbum(), "Record");
    EXPECT_EQ(meta->getGenre(), "Jazz");
    EXPECT_EQ(meta->getTrack(), "7");
    EXPECT_EQ(reader.readMetadata(), 1);
    reader.close();
    // The record fetched before close() is emptied, not replaced, so a caller that kept the
    // pointer sees an empty record and no tags of the old file.
    EXPECT_TRUE(meta->isEmpty());
}

TEST_F(ReaderTest, WithoutTitleTheFileNameIsTheTitle) {
    std::string path = wav("no title here.wav", pcm(44100, 2, 16, 441),
                           {{"IART", "Band"}, {"ITRK", "0"}});
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // The whole last part of the path is used, spaces and extension included.
    EXPECT_EQ(reader.getMetadata()->getTitle(), "no title here.wav");
    EXPECT_EQ(reader.getMetadata()->getArtist(), "Band");
    EXPECT_EQ(reader.getMetadata()->getTrack(), "");  // a zero track number is ignored
    // An artist tag alone does not make the call succeed: it returns 1 for the fully tagged file
    // above and -1 here, although the record does hold the artist and the substituted title.
    EXPECT_EQ(reader.readMetadata(), -1);
}

TEST_F(ReaderTest, Latin1AndGbkTagsBecomeUtf8) {
    // Both files carry raw bytes that are not valid UTF-8, so the result depends on LOCAL_LANG at
    // the time of reading, not at the time of writing.
    std::string latin = wav("latin.wav", pcm(44100, 2, 16, 441), {{"INAM", "Caf\xe9"}});
    std::string gbk = wav("gbk.wav", pcm(44100, 2, 16, 441), {{"INAM", "\xd6\xd0\xce\xc4"}});
    {
        ScopedEnv env("LOCAL_LANG", "");
        // The variable must be absent, not merely empty, and has to be so before open(), for the
        // tag to be taken as Latin-1: the byte E9 then becomes the two bytes C3 A9.
        unsetenv("LOCAL_LANG");
        ASSERT_EQ(reader.open(latin.c_str()), 0);
        EXPECT_EQ(reader.getMetadata()->getTitle(), "Caf\xc3\xa9");
        reader.close();
    }
    {
        // The charset comes from the part after the dot. Taken as Latin-1, the same four bytes
        // would turn into four letters instead of two Chinese characters.
        ScopedEnv env("LOCAL_LANG", "zh_CN.GBK");
        ASSERT_EQ(reader.open(gbk.c_str()), 0);
        EXPECT_EQ(reader.getMetadata()->getTitle(), "\xe4\xb8\xad\xe6\x96\x87");
        reader.close();
    }
}

TEST_F(ReaderTest, FlacVorbisCommentsFillTheRecord) {
    // The same five fields as in the WAV test, reached from different tag names, so the record
    // must not depend on the container's own naming.
    std::string path = flac("tagged.flac", pcm(44100, 2, 16, 441),
                            {{"TITLE", "Flac Song"}, {"ARTIST", "Flac Band"},
                             {"ALBUM", "Flac Album"}, {"GENRE", "Classical"},
                             {"TRACKNUMBER", "3"}});
    ASSERT_EQ(reader.open(path.c_str()), 0);
    CMetadata* meta = reader.getMetadata();
    EXPECT_EQ(meta->getTitle(), "Flac Song");
    EXPECT_EQ(meta->getArtist(), "Flac Band");
    EXPECT_EQ(meta->getAlbum(), "Flac Album");
    EXPECT_EQ(meta->getGenre(), "Classical");
    EXPECT_EQ(meta->getTrack(), "3");
}

TEST_F(ReaderTest, Mp3CoverIsFoundAndDecodingStartsAtTheFirstAudioPacket) {
    std::string path = dir.file("cover.mp3");
    std::vector<uint8_t> cover;
    ASSERT_TRUE(fixtures::writeMp3WithCover(path, pcm(44100, 2, 16, 44100),
                                            {{"title", "With Cover"}, {"artist", "Painter"}},
                                            &cover));
    ASSERT_FALSE(cover.empty());
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // The size and the bytes are both compared with the picture that the fixture reports having
    // embedded, so a cover that was cut or encoded anew would be noticed.
    EXPECT_EQ(reader.getCoverSize(), static_cast<int>(cover.size()));
    EXPECT_EQ(reader.getMetadata()->getCover(), cover);
    // FFmpeg presents an embedded cover as a video stream, so a song with a cover counts as having
    // video.
    EXPECT_TRUE(reader.hasVideo());
    EXPECT_EQ(reader.getMetadata()->getTitle(), "With Cover");
    EXPECT_EQ(reader.getMetadata()->getArtist(), "Painter");

    // With audio alone selected, the cover's stream cannot put a picture among the decoded bytes
    // counted below.
    reader.selectStreams(1);
    reader.setOutputFormat(44100, 2, 32);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    // front() on an empty vector is undefined, so this check has to be fatal.
    ASSERT_FALSE(decoded.timestamps.empty());
    // The first frame is the file's first: an MP3 starts within its encoder delay.
    EXPECT_LT(decoded.timestamps.front(), 100000);
    // About one second of stereo 32-bit audio (the codec adds padding).
    double seconds = decoded.bytes.size() / (44100.0 * 8);
    // MP3 is lossy and adds padding, so only the length is compared, and with a tenth of a second
    // to spare.
    EXPECT_NEAR(seconds, 1.0, 0.1);
}

// ---------------------------------------------------------------------------
// Decoding bit for bit

struct LosslessCase {
    const char* format;  // "wav" or "flac"
    int rate, channels, bits;
    // Never smaller than the source's depth, because samples cut to fewer bits could not be
    // compared exactly.
    int outBits;
    // The reader would choose two channels for a six-channel source, and a mix cannot be compared
    // sample by sample, so those rows set this flag to ask for all six.
    bool keepChannels;  // output channels = source channels (else the reader's choice)
};

// Joins the fixture with a parameter, so that each row of the list below runs as a test of its own
// with a new reader and directory.
class LosslessDecode : public ReaderTest, public ::testing::WithParamInterface<LosslessCase> {};

TEST_P(LosslessDecode, SamplesMatchWhatWasWritten) {
    const LosslessCase& c = GetParam();
    // Half a second plus 123 frames, for instance 22050 + 123 = 22173 at 44100 Hz. The odd count
    // makes it likely that the last piece is a short one, so a lost tail would show.
    PcmSpec spec = pcm(c.rate, c.channels, c.bits, c.rate / 2 + 123);
    std::string name = std::string("lossless.") + c.format;
    std::string path = std::string(c.format) == "flac" ? flac(name, spec) : wav(name, spec);
    // Limits wide enough that every rate in the list is kept. Any change of rate would alter the
    // samples.
    reader.setSupportSampleRate(768000, 32000);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    int channels = c.keepChannels ? c.channels : reader.getAudioOutputFormat()->channels;
    // Asks for the source's own rate, so at most the sample format is converted, never the timing.
    reader.setOutputFormat(c.rate, channels, c.outBits);
    reader.selectStreams(1);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    EXPECT_EQ(reader.getEndReported(), 1);
    // Both output depths are unpacked to 32-bit integers, so that one comparison loop serves the
    // 16-bit and the 32-bit rows.
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(),
                                                       c.outBits);
    // Guards the rows that leave the choice to the reader: if it picked another channel count,
    // this fails with a clear message rather than as a wrong sample somewhere.
    ASSERT_EQ(channels, c.channels) << "bit-exact cases keep the channel count";
    std::vector<int32_t> expect = fixtures::expectedSamples(spec, c.outBits);
    // Must be fatal, since the loop below indexes both vectors by the length of the first.
    ASSERT_EQ(got.size(), expect.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expect[i]) << "sample " << i << " of " << got.size();
    // The time stamps cover the file in order.
    ASSERT_FALSE(decoded.timestamps.empty());
    EXPECT_EQ(decoded.timestamps.front(), 0);
    // Works out each piece's time from its position in the output. At 44100 Hz in stereo with 32
    // bits a frame is 2 * 32 / 8 = 8 bytes, so a piece at offset 8192 starts at frame 1024, or
    // 23219.95 microseconds. One microsecond of difference allows for rounding.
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
        // GoogleTest needs unique names made of letters, digits and underscores, such as
        // wav_44100_2ch_16to32. keepChannels is not part of the name, so two rows that differ only
        // in that flag would clash.
        const LosslessCase& c = info.param;
        return std::string(c.format) + "_" + std::to_string(c.rate) + "_" +
               std::to_string(c.channels) + "ch_" + std::to_string(c.bits) + "to" +
               std::to_string(c.outBits);
    });

TEST_F(ReaderTest, FiveOneIsMixedToStereo) {
    PcmSpec spec = pcm(48000, 6, 24, 24000);
    std::string path = wav("surround.wav", spec);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    ASSERT_EQ(reader.getAudioOutputFormat()->channels, 2);
    reader.setOutputFormat(48000, 2, 32);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    // The mix changes the channels, not the length: 24000 frames * 2 channels * 4 bytes = 192000
    // bytes.
    EXPECT_EQ(decoded.bytes.size(), static_cast<size_t>(spec.frames * 2 * 4));
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
    int nonZero = 0;
    // Each comparison adds 0 or 1. Requiring more than nine tenths of the samples to be non-zero
    // rules out silence or an empty channel, but says nothing about the mixing levels.
    for (int32_t v : got) nonZero += v != 0;
    EXPECT_GT(nonZero, static_cast<int>(got.size() * 9 / 10));
}

TEST_F(ReaderTest, ResamplesToTheChosenRate) {
    PcmSpec spec = pcm(96000, 2, 16, 96000);
    std::string path = wav("hires.wav", spec);
    reader.setSupportSampleRate(48000, 32000);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    ASSERT_EQ(reader.getAudioOutputFormat()->sampleRate, 48000);
    reader.setOutputFormat(48000, 2, 32);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    double frames = decoded.bytes.size() / 8.0;
    // One second at 96000 Hz should give about 48000 frames. The allowance of 200 frames, about 4
    // milliseconds, is for what the resampler's filter adds or drops at the ends.
    EXPECT_NEAR(frames, 48000, 200);
}

TEST_F(ReaderTest, LargeFramesGrowTheOutputBuffer) {
    // A tiny output format (a buffer of a few bytes for "one second") must
    // not be overrun by a whole decoded frame.
    PcmSpec spec = pcm(44100, 2, 16, 20000);
    std::string path = wav("large.wav", spec);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // Three formats in a row, with one second being 8 bytes, then 352800, then 800. The buffer and
    // the resampler have to follow each change, and decoding runs with the last one.
    reader.setOutputFormat(1, 2, 32);  // one second = 8 bytes
    reader.setOutputFormat(44100, 2, 32);
    reader.setOutputFormat(100, 2, 32);
    // 100 Hz output: the resampler shrinks; the test is that nothing overflows.
    DecodedAudio decoded = decodeAll(reader);
    // Only a regular end is required. The samples themselves are not compared.
    EXPECT_EQ(decoded.lastResult, -5);
}

// ---------------------------------------------------------------------------
// Time stamps

TEST_F(ReaderTest, FrameAndPacketTimestamps) {
    // The file serves only to give the reader an audio stream with a time base of 1/44100. The
    // frames and packets below are made by hand.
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
    // The order of the rows matters, because the reader remembers where the last frame ended. A
    // frame without a stamp starts there, and one with a stamp moves that point: after 44100 with
    // 1000 samples, the next unstamped frame starts at 45100.
    for (const FrameCase& c : frameCases) {
        frame->pts = c.pts;
        // With neither a presentation nor a decoding stamp, the continuation is all that is left
        // to give a time.
        frame->pkt_dts = AV_NOPTS_VALUE;
        frame->nb_samples = c.samples;
        frame->sample_rate = 44100;
        EXPECT_EQ(reader.frameTimestamp(frame, audio), c.expectUs) << "pts " << c.pts;
    }
    av_frame_free(&frame);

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
    // Packets continue by their duration, not by a sample count: 4410 + 441 = 4851 ticks is 110000
    // microseconds, and another 441 gives 120000. The first row has a stamp of its own, so the
    // position left by the frames above does not matter.
    for (const PacketCase& c : packetCases) {
        packet->pts = c.pts;
        packet->duration = c.duration;
        EXPECT_EQ(reader.packetTimestamp(packet, audio), c.expectUs) << "pts " << c.pts;
    }
    av_packet_free(&packet);

    // A null frame or packet gives 0, not a continued time.
    EXPECT_EQ(reader.frameTimestamp(nullptr, audio), 0);
    EXPECT_EQ(reader.packetTimestamp(nullptr, audio), 0);
}

// ---------------------------------------------------------------------------
// Seeking and the end of the source

TEST_F(ReaderTest, SeekLandsWithinFiftyMillisecondsOnALongFile) {
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 40);
    std::string wavPath = wav("long.wav", spec);
    std::string flacPath = flac("long.flac", spec);
    const double targets[] = {0.0, 0.5, 7.25, 12.345, 20.0, 33.3, 39.9};
    // PCM lands on the sample; FLAC on the start of the frame (4096 samples
    // from the flac tool) around the target.
    const std::pair<std::string, double> files[] = {{wavPath, 0.05}, {flacPath, 4096 / 44100.0}};
    // Both files hold the same audio, so one search pattern serves both and only the accepted
    // distance differs.
    for (const auto& [path, tolerance] : files) {
        ASSERT_EQ(reader.open(path.c_str()), 0) << path;
        reader.setOutputFormat(44100, 2, 16);
        for (double target : targets) {
            ASSERT_EQ(reader.seek(target), 0) << path << " to " << target;
            // Reads just a small piece, so the next seek starts from the middle of a stream and
            // must throw away whatever was already decoded.
            DecodedAudio piece = decodeAll(reader, 64);
            ASSERT_GE(piece.bytes.size(), 64u) << path << " at " << target;
            std::vector<int32_t> samples =
                fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 16);
            // The piece is looked for 4410 frames, or 0.1 seconds, on either side of the target.
            // That is wider than the largest accepted distance, 4096 / 44100 = 0.093 seconds, so a
            // permitted landing point is always inside the window.
            int64_t guess = static_cast<int64_t>(target * 44100);
            int64_t at = locatePattern(samples, spec, 16, guess - 4410, guess + 4410);
            // A negative position means that the pattern was not found, so audio from elsewhere in
            // the file fails here, before any distance is measured.
            ASSERT_GE(at, 0) << path << ": audio after seeking to " << target
                             << " s is not from near there";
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
    // Valid targets run from 0 up to, but not including, the duration. The exact end is refused
    // like anything beyond it.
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
    // The end is lasting: further reads repeat -5 until a seek succeeds.
    EXPECT_EQ(reader.readFrame(&type, &ts, &duration, &data, &size), -5);  // stays at the end
    ASSERT_EQ(reader.seek(0.0), 0);
    // The successful seek clears the end flag. Without that the second pass could stop at once.
    EXPECT_EQ(reader.getEndReported(), 0);
    DecodedAudio again = decodeAll(reader);
    ASSERT_EQ(again.lastResult, -5);
    // The second pass must match the first byte for byte, so nothing of the drained decoder's
    // state may carry over. Comparing with the written pattern also rules out two equally wrong
    // passes.
    EXPECT_EQ(again.bytes, first.bytes);
    EXPECT_EQ(again.bytes, fixtures::patternPcm(spec));
}

TEST_F(ReaderTest, OpenFileSeeksToTheStart) {
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 3);
    std::string path = wav("start.wav", spec);
    // The second argument is the start in seconds. No separate seek follows, so the first audio
    // decoded must already come from there.
    ASSERT_EQ(reader.openFile(path.c_str(), 1.5), 0);
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio piece = decodeAll(reader, 64);
    std::vector<int32_t> samples = fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 16);
    // The window covers seconds 1 to 2. A pattern that is not found gives a negative position,
    // which the next check also rejects.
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
    // Selecting a kind of stream that the file lacks leaves nothing selected. Both read calls then
    // give -1, an error, and not the -5 that would look like a finished file.
    reader.selectStreams(2);  // video only: there is none
    EXPECT_EQ(reader.getAudioStreamIndex(), -1);
    EXPECT_EQ(reader.readFrame(&type, &ts, &duration, &data, &size), -1);
    EXPECT_EQ(reader.readRawPacket(&type, &ts, &duration, &data, &size, &key), -1);
    // The selection can be changed while the source is open, and reading then starts to work
    // without another open().
    reader.selectStreams(1);
    EXPECT_GE(reader.getAudioStreamIndex(), 0);
    // 0 is accepted too, because a read may succeed without having audio to deliver yet.
    EXPECT_GE(reader.readFrame(&type, &ts, &duration, &data, &size), 0);
}

// ---------------------------------------------------------------------------
// Audio CD image

TEST_F(ReaderTest, AudioCdImageReadsThroughTheCdDevice) {
    const int64_t frames = 44100 * 2;
    std::string cue = fixtures::writeBinCue(dir.path(), "disc", frames);
    // The cue sheet's path stands in for a drive, so the CD path runs without a disc.
    ASSERT_EQ(reader.openAudioCD(cue.c_str(), 0.0), 0);
    FormatRecord* out = reader.getAudioOutputFormat();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->sampleRate, 44100);
    EXPECT_EQ(out->channels, 2);
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 16);
    // Only a lower limit: the 88200 frames written are compared one by one, and anything delivered
    // after them is left unchecked.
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
    // The right channel rises by one every four frames, starting from 1000. A first right sample
    // of 12025 gives (12025 - 1000) * 4 = 44100, which is exactly one second, and the position is
    // known to within four frames.
    int64_t at = (got[1] - 1000) * 4;
    EXPECT_NEAR(at / 44100.0, 1.0, 0.05);
}

// ---------------------------------------------------------------------------
// Bad input and refused addresses

TEST_F(ReaderTest, RefusedAddressesFailToOpen) {
    // A playable file. Several of the addresses below wrap its path, so their failure comes from
    // the form of the address and not from the content.
    std::string path = wav("ok.wav", pcm(44100, 2, 16, 441));
    const std::string refused[] = {
        "concat:" + path + "|" + path,
        "pipe:0",
        "data:audio/wav;base64,UklGRg==",
        "subfile,,start,0,end,100,,:" + path,
        "async:" + path,
        "cache:" + path,
        "smb://127.0.0.1:1/share/song.flac",  // nothing serves there
        "unix:/tmp/socket",
        "gopher://127.0.0.1:1/",
        "",
        dir.file("missing.wav"),
        dir.path(),  // a directory
    };
    for (const std::string& address : refused) {
        EXPECT_EQ(reader.open(address.c_str()), -1) << address;
        // This check is needed as well as the result, because open() also gives -1 when a source
        // is already open. Without it, one address wrongly accepted could hide behind the refusals
        // that follow.
        EXPECT_EQ(reader.getFormatContext(), nullptr) << address;
    }
    EXPECT_EQ(reader.open(nullptr), -1);
    // A file: address is a plain file.
    ASSERT_EQ(reader.open(("file:" + path).c_str()), 0);
}

TEST_F(ReaderTest, BadFilesFailCleanly) {
    PcmSpec spec = pcm(44100, 2, 16, 44100);
    std::vector<std::string> paths;
    // Not audio at all.
    paths.push_back(dir.write("text.wav", "this is not a wave file at all, just words\n"));
    paths.push_back(dir.write("empty.flac", ""));
    std::string garbage = dir.file("garbage.mp3");
    // Starts as 20000 zero bytes, which the next line overwrites with a repeatable pattern of
    // damage chosen by the last argument.
    fixtures::writeFileBytes(garbage, std::vector<uint8_t>(20000, 0));
    fixtures::corruptFile(garbage, 0, 20000, 7);
    paths.push_back(garbage);
    // A WAV header without its data, and one cut inside the header.
    std::string headerOnly = wav("header.wav", spec);
    // 44 bytes is the length of a plain PCM WAV header, so all the fields are there and no sample
    // is.
    fixtures::truncateFile(headerOnly, 44);
    paths.push_back(headerOnly);
    std::string cutHeader = wav("cut-header.wav", spec);
    // 20 bytes is the 12-byte RIFF header plus the 8 bytes that begin the format chunk, so the
    // format itself is gone.
    fixtures::truncateFile(cutHeader, 20);
    paths.push_back(cutHeader);
    // Truncated and corrupted compressed files.
    std::string cutFlac = flac("cut.flac", spec);
    fixtures::truncateFile(cutFlac, static_cast<int64_t>(fixtures::readFileBytes(cutFlac).size() / 2));
    paths.push_back(cutFlac);
    std::string badFlac = flac("bad.flac", spec);
    // This damage leaves the start of the file intact, whereas the next FLAC file is damaged in
    // its first 64 bytes, where the stream marker and the stream description are.
    fixtures::corruptFile(badFlac, 8500, 30000, 3);
    paths.push_back(badFlac);
    std::string headFlac = flac("head.flac", spec);
    fixtures::corruptFile(headFlac, 0, 64, 5);
    paths.push_back(headFlac);
    std::string cutMp3 = dir.file("cut.mp3");
    ASSERT_TRUE(fixtures::writeMp3WithCover(cutMp3, spec, {}, nullptr));
    fixtures::truncateFile(cutMp3, static_cast<int64_t>(fixtures::readFileBytes(cutMp3).size() * 2 / 3));
    paths.push_back(cutMp3);
    std::string badDsf = dir.file("bad.dsf");
    fixtures::writeDsf(badDsf, 2, 4096);
    // A DSF file begins with a 28-byte chunk, followed by the 52-byte format chunk, so exactly the
    // latter is hit.
    fixtures::corruptFile(badDsf, 28, 52, 9);  // the format chunk
    paths.push_back(badDsf);
    std::string cutDff = dir.file("cut.dff");
    fixtures::writeDff(cutDff, 2, 8192);
    fixtures::truncateFile(cutDff, 70);
    paths.push_back(cutDff);

    for (const std::string& path : paths) {
        // Whether a damaged file opens is left to the reader. It may refuse with -1 and hold
        // nothing open, or accept the file and then has to finish decoding within the limits
        // below.
        int result = reader.open(path.c_str());
        if (result != 0) {
            EXPECT_EQ(result, -1) << path;
            EXPECT_EQ(reader.getFormatContext(), nullptr) << path;
            continue;
        }
        // Opened: decoding must come to an end (or an error) by itself.
        reader.setOutputFormat(44100, 2, 32);
        // No limit on the bytes, but one on the number of errors, so a reader that keeps failing
        // does not hang the test.
        DecodedAudio decoded = decodeAll(reader, -1, 1000);
        EXPECT_NE(decoded.lastResult, 0) << path << " never ended";
        // The sources last a second or less, so two seconds of 8-byte frames, 705600 bytes, is a
        // generous ceiling that still catches output without end.
        EXPECT_LE(decoded.bytes.size(), static_cast<size_t>(2 * 44100 * 8)) << path;
        reader.close();
    }
    // The reader still works afterwards.
    std::string good = wav("good.wav", spec);
    // The same reader has now been through every bad file, and must still decode a good one
    // exactly.
    ASSERT_EQ(reader.open(good.c_str()), 0);
    reader.setOutputFormat(44100, 2, 16);
    EXPECT_EQ(decodeAll(reader).bytes, fixtures::patternPcm(spec));
}

TEST_F(ReaderTest, TruncatedWavDeliversWhatIsThere) {
    PcmSpec spec = pcm(44100, 2, 16, 44100);
    std::string path = wav("short.wav", spec);
    // The header still promises 44100 frames while the file holds 10000. The reader must treat the
    // early end as a regular one and give back all 40000 bytes of samples.
    const int64_t keep = 44 + 4 * 10000;  // header + 10000 frames
    fixtures::truncateFile(path, keep);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    std::vector<uint8_t> expect = fixtures::patternPcm(spec);
    expect.resize(4 * 10000);
    EXPECT_EQ(decoded.bytes, expect);
}

// ---------------------------------------------------------------------------
// Network source

TEST_F(ReaderTest, HttpSourceDecodesBitForBit) {
    PcmSpec spec = pcm(44100, 2, 16, 44100);
    std::string path = wav("net.wav", spec, {{"INAM", "Streamed"}});
    // The server is given the bytes of the file, so the reader can only get the audio over HTTP.
    HttpFileServer server(fixtures::readFileBytes(path));
    std::string url = server.url("net.wav");
    ASSERT_EQ(reader.open(url.c_str()), 0);
    EXPECT_EQ(reader.getMetadata()->getTitle(), "Streamed");
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    EXPECT_EQ(decoded.bytes, fixtures::patternPcm(spec));
    // Seeking after a complete read makes the reader go back in a remote source that has already
    // ended.
    EXPECT_EQ(reader.seek(0.5), 0);
    DecodedAudio piece = decodeAll(reader, 64);
    std::vector<int32_t> samples = fixtures::unpackSamples(piece.bytes.data(), piece.bytes.size(), 16);
    EXPECT_NEAR(locatePattern(samples, spec, 16, 0, 44100) / 44100.0, 0.5, 0.05);
}

TEST_F(ReaderTest, InterruptEndsAnOpenBlockedOnAStalledServer) {
    PcmSpec spec = pcm(44100, 2, 16, 44100);
    std::string path = wav("stall.wav", spec);
    HttpFileServer::Options options;
    options.stallAfter = 20;  // inside the header: probing waits for more
    HttpFileServer server(fixtures::readFileBytes(path), options);
    std::string url = server.url("stall.wav");

    // 1 is a value that open() does not give here, its results being 0 and -1, so it stands for a
    // call still running. It is atomic because two threads use it.
    std::atomic<int> result{1};
    // Until the thread is joined, the test calls nothing but interrupt() on the reader, since
    // open() is still working on it in the other thread.
    std::thread opener([&] { result = reader.open(url.c_str()); });
    // Waits until the server has really stalled, so that the interrupt meets a blocked open() and
    // not one that has yet to begin.
    ASSERT_TRUE(server.waitForStall(1, 20000));
    reader.interrupt();
    // Bounded wait for the open to give up; should it not, closing the
    // server's connections frees the thread so the test ends either way.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (result.load() == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Recorded before the server is stopped. An open() that ends only because its connection was
    // closed must still count as a failure.
    bool ended = result.load() != 1;
    if (!ended) server.stop();
    // The join comes before the reader is examined, so that the other thread has finished with it.
    opener.join();
    EXPECT_TRUE(ended) << "open did not end after interrupt()";
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(reader.getFormatContext(), nullptr);

    // The next open starts afresh.
    ASSERT_EQ(reader.open(path.c_str()), 0);
}

TEST_F(ReaderTest, LiveStreamOfUnknownLengthReportsZeroDuration) {
    // An MP3 without a frame-count header, served without a length: nothing
    // tells its duration.
    std::string wavPath = wav("live.wav", pcm(44100, 2, 16, 44100));
    std::string mp3 = dir.file("live.mp3");
    // Switches off the Xing header and both kinds of ID3 tag, which leaves bare MP3 frames with no
    // total count among them.
    ASSERT_TRUE(fixtures::runFfmpeg({"-i", wavPath, "-c:a", "libmp3lame", "-write_xing", "0",
                                     "-id3v2_version", "0", "-write_id3v1", "0", mp3}));
    HttpFileServer::Options options;
    options.sendLength = false;
    // Without range requests the reader cannot jump to the end of the file to estimate the length
    // either.
    options.acceptRanges = false;
    HttpFileServer server(fixtures::readFileBytes(mp3), options);
    ASSERT_EQ(reader.open(server.url("live").c_str()), 0);
    // 0 stands for an unknown duration. Since a seek target must lie below the duration, even 0.0
    // is then refused.
    EXPECT_EQ(reader.getSourceDuration(), 0.0);
    EXPECT_EQ(reader.seek(0.0), -1);  // nothing to seek in
    reader.setOutputFormat(44100, 2, 32);
    // FFmpeg takes the server's close of a stream without a length for an
    // input error: one -1, then the decoder is drained to the end.
    DecodedAudio decoded = decodeAll(reader, -1, 5);
    EXPECT_EQ(decoded.lastResult, -5);
    // At most one error is tolerated, and the decoded length is still checked, so the audio must
    // not be lost because of it.
    EXPECT_LE(decoded.errors, 1);
    EXPECT_NEAR(decoded.bytes.size() / (44100.0 * 8), 1.0, 0.1);
}

TEST_F(ReaderTest, FramesLongerThanOneSecondGrowTheBuffer) {
    // FLAC frames of 16384 samples at 8 kHz: one decoded frame holds two
    // seconds, twice what the output buffer is sized for.
    PcmSpec spec = pcm(8000, 2, 16, 16384 * 3 + 100);
    // Writes the WAV first and calls the flac tool directly, because this test needs to set the
    // block size.
    fixtures::writeWav(dir.file("big.wav"), spec);
    std::string path = dir.file("big.flac");
    // --lax is required: blocks of 16384 samples are beyond what the streamable subset of FLAC
    // permits at this rate, and the tool refuses them otherwise.
    ASSERT_TRUE(fixtures::runTool({"flac", "--silent", "--force", "--lax", "--blocksize=16384",
                                   "-o", path, dir.file("big.wav")}));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.setOutputFormat(8000, 2, 32);  // one second: 64000 bytes
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    size_t largest = 0;
    // A piece ends where the next one begins, and the last one at the end of the bytes. A whole
    // frame is 16384 * 8 = 131072 bytes, against the 64000 bytes of one second.
    for (size_t i = 0; i < decoded.offsets.size(); ++i) {
        size_t end = i + 1 < decoded.offsets.size() ? decoded.offsets[i + 1] : decoded.bytes.size();
        largest = std::max(largest, end - decoded.offsets[i]);
    }
    EXPECT_GT(largest, 64000u);
    std::vector<int32_t> got = fixtures::unpackSamples(decoded.bytes.data(), decoded.bytes.size(), 32);
    EXPECT_EQ(got, fixtures::expectedSamples(spec, 32));

    // The same through the resampler at a higher rate.
    reader.close();
    // Set while the source is closed, so that the next open() raises the 8000 Hz source to the
    // lower limit of 32000.
    reader.setSupportSampleRate(768000, 32000);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    ASSERT_EQ(reader.getAudioOutputFormat()->sampleRate, 32000);
    reader.setOutputFormat(32000, 2, 32);
    decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    // Four times the rate gives four times the frames: 49252 * 4 = 197008, give or take 64 for the
    // ends of the resampler's filter.
    EXPECT_NEAR(decoded.bytes.size() / 8.0, spec.frames * 4.0, 64);
}

TEST_F(ReaderTest, SeekWorksOnEveryFormat) {
    PcmSpec spec = pcm(44100, 2, 16, 44100 * 3);
    std::string wavPath = wav("any.wav", spec);
    std::string flacPath = flac("any.flac", spec);
    std::string mp3Path = dir.file("any.mp3");
    ASSERT_TRUE(fixtures::writeMp3WithCover(mp3Path, spec, {}, nullptr));
    std::string dsfPath = dir.file("any.dsf");
    fixtures::writeDsf(dsfPath, 2, 352800 * 3);  // three seconds of DSD64
    std::string dffPath = dir.file("any.dff");
    fixtures::writeDff(dffPath, 2, 352800 * 3);
    std::string cuePath = fixtures::writeBinCue(dir.path(), "any", 44100 * 3);

    struct Case {
        std::string path;
        // The cue sheet goes through openAudioCdInput() instead of open(), but seeking and reading
        // are the same afterwards.
        bool audioCd;
        bool raw;  // DSD goes out undecoded
    } cases[] = {{wavPath, false, false}, {flacPath, false, false}, {mp3Path, false, false},
                 {dsfPath, false, true},  {dffPath, false, true},   {cuePath, true, false}};
    for (const Case& c : cases) {
        int result = c.audioCd ? reader.openAudioCdInput(c.path.c_str()) : reader.open(c.path.c_str());
        ASSERT_EQ(result, 0) << c.path;
        reader.selectStreams(1);
        // Goes forward twice and then back, so both directions are tried from a position in the
        // middle of the source.
        for (double target : {1.0, 2.5, 0.2}) {
            ASSERT_EQ(reader.seek(target), 0) << c.path << " to " << target;
            // Starts at a value that is too far from every target to pass, so a read that sets no
            // stamp is noticed.
            int64_t timestamp = -1;
            if (c.raw) {
                int type, size, key;
                int64_t duration;
                uint8_t* data;
                ASSERT_GT(reader.readRawPacket(&type, &timestamp, &duration, &data, &size, &key), 1)
                    << c.path;
            } else {
                // A limit of one byte ends the read after the first piece, whose stamp is all that
                // is needed.
                DecodedAudio piece = decodeAll(reader, 1);
                ASSERT_FALSE(piece.timestamps.empty()) << c.path;
                timestamp = piece.timestamps.front();
            }
            // A tenth of a second leaves room for formats that can only land on the start of a
            // frame, such as FLAC with 4096 samples, or 0.093 seconds.
            EXPECT_NEAR(timestamp / 1e6, target, 0.1) << c.path << " to " << target;
        }
        reader.close();
    }
}
