// The FFmpeg media reader on files the tests generate: probing, the output
// format it picks, tags, damaged files and refused addresses.
#include "reader/AVFileReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "ReaderFixture.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "media/Metadata.h"

using fixtures::PcmSpec;
using fixtures::pcm;
using reader_fixture::ReaderTest;

// ---------------------------------------------------------------------------
// Plain functions

TEST(ChooseBestSampleRate, Table) {
    // A rate above the maximum is halved until it fits, which keeps whole-number ratios: 705600
    // with a limit of 192000 goes to 352800 and then 176400, not to 192000. A rate below the
    // minimum becomes the minimum itself, so 22050 gives 32000 and not 44100.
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
    for (const Case& c : cases)
        EXPECT_EQ(chooseBestSampleRate(c.rate, c.max, c.min), c.expect)
            << c.rate << " in " << c.min << ".." << c.max;
}

TEST(PixelFormatOf, Table) {
    EXPECT_EQ(pixelFormatOf(0), AV_PIX_FMT_RGB24);
    EXPECT_EQ(pixelFormatOf(1), AV_PIX_FMT_RGB565LE);
    EXPECT_EQ(pixelFormatOf(2), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(pixelFormatOf(3), AV_PIX_FMT_NV12);
    EXPECT_EQ(pixelFormatOf(4), AV_PIX_FMT_NV21);
    EXPECT_EQ(pixelFormatOf(5), AV_PIX_FMT_RGBA);
    // Numbers on either side of the known range 0 to 5 give -1, which is also FFmpeg's value for
    // no pixel format.
    EXPECT_EQ(pixelFormatOf(6), -1);
    EXPECT_EQ(pixelFormatOf(-1), -1);

    // An 8 by 4 picture at 3 bytes a pixel takes 96 bytes, with rows of 24.
    std::vector<uint8_t> buffer(8 * 4 * 3);
    AVFrame* picture = av_frame_alloc();
    EXPECT_TRUE(fillPicture(buffer.data(), 8, 4, 0, picture));
    // The frame points into the caller's buffer and copies nothing, so the buffer must outlive any
    // use of the picture.
    EXPECT_EQ(picture->data[0], buffer.data());
    EXPECT_EQ(picture->linesize[0], 24);
    EXPECT_FALSE(fillPicture(buffer.data(), 8, 4, 9, picture));
    av_frame_free(&picture);
}

TEST(FindInputFormat, KnownAndUnknown) {
    // libcdio is an input device of FFmpeg's device library, which a lookup by name finds only
    // after registration.
    registerFFmpeg();
    EXPECT_NE(findInputFormat("wav"), nullptr);
    EXPECT_NE(findInputFormat("libcdio"), nullptr);
    EXPECT_EQ(findInputFormat("no-such-format"), nullptr);
}

TEST(ToUtf8, Table) {
    // An expected nullopt means no conversion was possible, which differs from an empty text. The
    // ISO-8859-15 row shows that the named character set is really used: byte a4 is the euro sign
    // there, e2 82 ac in UTF-8, while Latin-1 would give c2 a4.
    struct Case {
        const char* localLang;  // null: unset
        const char* input;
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
        std::optional<ScopedEnv> env;
        if (c.localLang) env.emplace("LOCAL_LANG", c.localLang);
        else env.emplace("LOCAL_LANG", "");
        // An unset variable takes two steps: ScopedEnv takes the name over for this round, then
        // the variable is removed altogether.
        if (!c.localLang) unsetenv("LOCAL_LANG");
        std::optional<std::string> got = toUtf8(c.input);
        // Presence is compared first and the texts only when both exist, so a wrong nullopt is
        // reported here and never dereferenced below.
        EXPECT_EQ(got.has_value(), c.expect.has_value()) << c.input;
        if (got && c.expect) {
            EXPECT_EQ(*got, *c.expect) << "input " << c.input;
        }
    }
    EXPECT_FALSE(toUtf8(nullptr).has_value());
}

// ---------------------------------------------------------------------------
// Opening and probing

TEST_F(ReaderTest, OutputFormatTable) {
    // The table pins three rules. More than two channels become two while mono stays mono; 16-bit
    // sources stay at 16 bits while 24 and 32 become 32; the rate follows chooseBestSampleRate. So
    // 176400 Hz with 3 channels and a limit of 48000 halves twice to 44100 Hz with 2 channels.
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
    for (const Case& c : cases) {
        std::string name = "format" + std::to_string(index++) + (c.asFlac ? ".flac" : ".wav");
        std::string path = c.asFlac ? flac(name, c.spec) : wav(name, c.spec);
        // The limits are set before the open, since the output format checked below is already
        // chosen when open returns.
        reader.setSupportSampleRate(c.maxRate, c.minRate);
        ASSERT_EQ(reader.open(path.c_str()), 0) << name;
        FormatRecord* out = reader.getAudioOutputFormat();
        FormatRecord* codec = reader.getAudioCodecFormat();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(out->sampleRate, c.outRate) << name;
        EXPECT_EQ(out->channels, c.outChannels) << name;
        EXPECT_EQ(out->bitsPerSample, c.outBits) << name;
        EXPECT_STREQ(out->name, "PCM");
        // The codec record keeps the source's own values, whatever the output was changed to: a
        // 6-channel file still reports 6 here.
        EXPECT_EQ(codec->sampleRate, c.spec.sampleRate) << name;
        EXPECT_EQ(codec->channels, c.spec.channels) << name;
        EXPECT_EQ(codec->bitsPerSample, c.codecBits) << name;
        EXPECT_STREQ(codec->name, c.codecName) << name;
        EXPECT_EQ(reader.isDsd(), 0);
        EXPECT_TRUE(reader.hasAudio());
        EXPECT_FALSE(reader.hasVideo());
        EXPECT_EQ(reader.getVideoOutputFormat(), nullptr);
        EXPECT_STREQ(reader.getPath(), path.c_str());
        // The length is frames divided by rate, so 4410 frames at 44100 Hz must report 0.1 s to
        // within a millisecond.
        EXPECT_NEAR(reader.getSourceDuration(),
                    static_cast<double>(c.spec.frames) / c.spec.sampleRate, 0.001);
        EXPECT_EQ(reader.close(), 0);
        // After a close the getter gives null, so callers have to fetch the record again after
        // each open.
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
        // The limit of 48000 is there to be exceeded: the DSD output rate must still be 192000.
        reader.setSupportSampleRate(48000, 32000);
        ASSERT_EQ(reader.open(path.c_str()), 0) << c.name;
        EXPECT_EQ(reader.isDsd(), 1);
        EXPECT_EQ(reader.getAudioOutputFormat()->sampleRate, 192000);
        EXPECT_STREQ(reader.getAudioCodecFormat()->name, c.codec);
        // FFmpeg counts DSD in bytes per channel: 2822400 one-bit samples a second divided by 8
        // are 352800.
        EXPECT_EQ(reader.getAudioCodecFormat()->sampleRate, 352800);

        // Decoded to PCM through the resampler: 2 channels, 32 bits.
        reader.setOutputFormat(192000, 2, 32);
        DecodedAudio decoded = decodeAll(reader);
        EXPECT_EQ(decoded.lastResult, -5) << c.name;
        EXPECT_GT(decoded.bytes.size(), 0u);
        // A frame is 2 channels of 4 bytes, so any remainder by 8 would mean a frame cut in two.
        EXPECT_EQ(decoded.bytes.size() % 8, 0u);
        reader.close();
    }
}

TEST_F(ReaderTest, DsfRawPacketsHoldTheFileBytes) {
    std::string path = dir.file("raw.dsf");
    const int64_t perChannel = 5 * 4096;
    fixtures::writeDsf(path, 2, perChannel);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.selectStreams(1);
    DecodedAudio raw = readAllRaw(reader);
    ASSERT_EQ(raw.lastResult, -5);
    EXPECT_EQ(reader.getEndReported(), 1);
    // Each packet is one block per channel: 4096 bytes left, 4096 right.
    ASSERT_EQ(raw.bytes.size(), static_cast<size_t>(perChannel * 2));
    // Every 97th byte of each block is compared, 43 bytes per block, which catches swapped
    // channels or shifted blocks cheaply. For block 1, right channel, i = 97, the raw index is (2
    // + 1) * 4096 + 97 = 12385, which must hold byte 4193 of that channel.
    for (int64_t block = 0; block < perChannel / 4096; ++block)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; i += 97)
                ASSERT_EQ(raw.bytes[static_cast<size_t>((block * 2 + c) * 4096 + i)],
                          fixtures::patternDsdByte(block * 4096 + i, c));
    // Time stamps advance by a block: 4096 bytes at 352800 bytes per second.
    ASSERT_GE(raw.timestamps.size(), 2u);
    EXPECT_EQ(raw.timestamps[0], 0);
    // One block lasts 4096 / 352800 s, about 11610 microseconds; the margin of 2 leaves room for
    // rounding.
    EXPECT_NEAR(static_cast<double>(raw.timestamps[1]), 4096 * 1e6 / 352800, 2.0);
}

TEST_F(ReaderTest, DffRawPacketsHoldTheFileBytes) {
    std::string path = dir.file("raw.dff");
    // 20000 is no multiple of 4096, so the reader can't get by with whole blocks only: the last
    // bytes must arrive as well.
    const int64_t perChannel = 20000;
    fixtures::writeDff(path, 2, perChannel);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.selectStreams(1);
    DecodedAudio raw = readAllRaw(reader);
    ASSERT_EQ(raw.lastResult, -5);
    ASSERT_EQ(raw.bytes.size(), static_cast<size_t>(perChannel * 2));
    // Unlike DSF, this format alternates channels byte by byte: byte 3 of the right channel sits
    // at 3 * 2 + 1 = 7. Every byte is compared.
    for (int64_t i = 0; i < perChannel; ++i)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(raw.bytes[static_cast<size_t>(i * 2 + c)], fixtures::patternDsdByte(i, c))
                << i;
}

TEST_F(ReaderTest, SecondOpenFailsAndReopenAfterCloseWorks) {
    std::string path = wav("twice.wav", pcm(44100, 2, 16, 4410));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // An open on top of an open source is refused and does not replace it; the close below still
    // finds the first one and returns 0.
    EXPECT_EQ(reader.open(path.c_str()), -1);
    // A repeated init answers 1, where the first one on a reader answers 0.
    EXPECT_EQ(reader.init(), 1);
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(reader.getFormatContext(), nullptr);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_NE(reader.getFormatContext(), nullptr);
}

TEST_F(ReaderTest, VideoOnlyFileOpensWithoutAudioFormat) {
    std::string path = dir.file("video.mkv");
    // The generated clip lasts 0.2 s at 10 pictures a second and so holds exactly the two pictures
    // counted at the end.
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc=s=32x24:d=0.2:r=10", "-c:v",
                                     "ffv1", path}));
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_FALSE(reader.hasAudio());
    EXPECT_TRUE(reader.hasVideo());
    EXPECT_EQ(reader.getAudioOutputFormat(), nullptr);
    ASSERT_NE(reader.getVideoOutputFormat(), nullptr);
    // Video shares the record type used for audio: sampleRate carries the width and channels the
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
    // The cap on calls ends the loop even if the reader keeps returning 0. A positive result is a
    // picture, -5 the end, and other results just lead to another call.
    for (int i = 0; i < 1000 && pictures < 2; ++i) {
        int result = reader.readFrame(&type, &ts, &duration, &data, &size);
        if (result == -5) break;
        if (result > 0) {
            EXPECT_EQ(type, 2);
            // Rows are packed without padding: 32 * 24 * 3 = 2304 bytes.
            EXPECT_EQ(size, 32 * 24 * 3);
            ++pictures;
        }
    }
    EXPECT_EQ(pictures, 2);
}

// ---------------------------------------------------------------------------
// Metadata

TEST_F(ReaderTest, WavInfoTagsFillTheRecord) {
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
    // The result is 1 when the file has a title tag; compare the -1 for the untitled file in the
    // next test.
    EXPECT_EQ(reader.readMetadata(), 1);
    reader.close();
    // The pointer taken before the close is still used here: closing empties the record but leaves
    // the object in place.
    EXPECT_TRUE(meta->isEmpty());
}

TEST_F(ReaderTest, WithoutTitleTheFileNameIsTheTitle) {
    std::string path = wav("no title here.wav", pcm(44100, 2, 16, 441),
                           {{"IART", "Band"}, {"ITRK", "0"}});
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_EQ(reader.getMetadata()->getTitle(), "no title here.wav");
    EXPECT_EQ(reader.getMetadata()->getArtist(), "Band");
    EXPECT_EQ(reader.getMetadata()->getTrack(), "");  // a zero track number is ignored
    // The answer is -1 even though an artist was read, because the title came from the file name
    // and not from a tag.
    EXPECT_EQ(reader.readMetadata(), -1);
}

TEST_F(ReaderTest, Latin1AndGbkTagsBecomeUtf8) {
    // A lone e9 byte is not valid UTF-8, which forces the conversion; plain ASCII would pass under
    // any setting. The GBK title below is two characters in four bytes and becomes six bytes of
    // UTF-8.
    std::string latin = wav("latin.wav", pcm(44100, 2, 16, 441), {{"INAM", "Caf\xe9"}});
    std::string gbk = wav("gbk.wav", pcm(44100, 2, 16, 441), {{"INAM", "\xd6\xd0\xce\xc4"}});
    {
        // Each block holds its LOCAL_LANG from before the open until after the close, so the two
        // files are read under different character sets.
        ScopedEnv env("LOCAL_LANG", "");
        unsetenv("LOCAL_LANG");
        ASSERT_EQ(reader.open(latin.c_str()), 0);
        EXPECT_EQ(reader.getMetadata()->getTitle(), "Caf\xc3\xa9");
        reader.close();
    }
    {
        ScopedEnv env("LOCAL_LANG", "zh_CN.GBK");
        ASSERT_EQ(reader.open(gbk.c_str()), 0);
        EXPECT_EQ(reader.getMetadata()->getTitle(), "\xe4\xb8\xad\xe6\x96\x87");
        reader.close();
    }
}

TEST_F(ReaderTest, FlacVorbisCommentsFillTheRecord) {
    // Vorbis comments use other keys than the WAV chunks above, TRACKNUMBER against ITRK for
    // example, yet must fill the same fields.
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
    EXPECT_EQ(reader.getCoverSize(), static_cast<int>(cover.size()));
    EXPECT_EQ(reader.getMetadata()->getCover(), cover);
    // FFmpeg presents an attached cover as a video stream, so a plain music file with a picture
    // reports video as well.
    EXPECT_TRUE(reader.hasVideo());
    EXPECT_EQ(reader.getMetadata()->getTitle(), "With Cover");
    EXPECT_EQ(reader.getMetadata()->getArtist(), "Painter");

    // With audio alone selected, the cover's packet must not turn up among the decoded audio.
    reader.selectStreams(1);
    reader.setOutputFormat(44100, 2, 32);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    ASSERT_FALSE(decoded.timestamps.empty());
    // The first frame is the file's first: an MP3 starts within its encoder delay.
    EXPECT_LT(decoded.timestamps.front(), 100000);
    // About one second of stereo 32-bit audio (the codec adds padding).
    double seconds = decoded.bytes.size() / (44100.0 * 8);
    // The length can't be exact, since MP3 works in fixed-size frames and pads both ends; 0.1 s
    // covers that.
    EXPECT_NEAR(seconds, 1.0, 0.1);
}

// ---------------------------------------------------------------------------
// Bad input and refused addresses

TEST_F(ReaderTest, RefusedAddressesFailToOpen) {
    // Several refused addresses wrap this good file, so their failure comes from the form of the
    // address and not from unreadable audio.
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
        // A refused open must leave nothing behind, or the next address would fail merely because
        // a source was still open.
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
    fixtures::writeFileBytes(garbage, std::vector<uint8_t>(20000, 0));
    fixtures::corruptFile(garbage, 0, 20000, 7);
    paths.push_back(garbage);
    // A WAV header without its data, and one cut inside the header.
    std::string headerOnly = wav("header.wav", spec);
    // 44 bytes are exactly the header, so the file promises one second of samples and holds none.
    fixtures::truncateFile(headerOnly, 44);
    paths.push_back(headerOnly);
    std::string cutHeader = wav("cut-header.wav", spec);
    // 20 bytes end right after the id and size of the format chunk, before any of its fields.
    fixtures::truncateFile(cutHeader, 20);
    paths.push_back(cutHeader);
    // Truncated and corrupted compressed files.
    std::string cutFlac = flac("cut.flac", spec);
    fixtures::truncateFile(cutFlac, static_cast<int64_t>(fixtures::readFileBytes(cutFlac).size() / 2));
    paths.push_back(cutFlac);
    std::string badFlac = flac("bad.flac", spec);
    // The damage starts at byte 8500, leaving the beginning of the file intact, so it is decoding
    // that meets it. In head.flac below, the first 64 bytes are hit and probing meets it.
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
    // In a DSF file the leading chunk takes 28 bytes and the format chunk the next 52, so channel
    // count and rate are damaged while the file type is still recognised.
    fixtures::corruptFile(badDsf, 28, 52, 9);  // the format chunk
    paths.push_back(badDsf);
    std::string cutDff = dir.file("cut.dff");
    fixtures::writeDff(cutDff, 2, 8192);
    fixtures::truncateFile(cutDff, 70);
    paths.push_back(cutDff);

    for (const std::string& path : paths) {
        // Either outcome is accepted, as it depends on how much FFmpeg can make of the damage. A
        // refusal must be exactly -1 with no context left; an open must lead to an end.
        int result = reader.open(path.c_str());
        if (result != 0) {
            EXPECT_EQ(result, -1) << path;
            EXPECT_EQ(reader.getFormatContext(), nullptr) << path;
            continue;
        }
        // Opened: decoding must come to an end (or an error) by itself.
        reader.setOutputFormat(44100, 2, 32);
        // The run is bounded, and one that uses up its bound leaves lastResult at 0, which the
        // next check reports as never ending.
        DecodedAudio decoded = decodeAll(reader, -1, 1000);
        EXPECT_NE(decoded.lastResult, 0) << path << " never ended";
        // 705600 bytes are two seconds of 32-bit stereo, twice what any of the sources held, so
        // damage must not make the reader invent audio.
        EXPECT_LE(decoded.bytes.size(), static_cast<size_t>(2 * 44100 * 8)) << path;
        reader.close();
    }
    // The reader still works afterwards.
    std::string good = wav("good.wav", spec);
    ASSERT_EQ(reader.open(good.c_str()), 0);
    reader.setOutputFormat(44100, 2, 16);
    // Output format and source format match, so the bytes must equal the original PCM; anything
    // left over from the damaged files would show.
    EXPECT_EQ(decodeAll(reader).bytes, fixtures::patternPcm(spec));
}

TEST_F(ReaderTest, TruncatedWavDeliversWhatIsThere) {
    PcmSpec spec = pcm(44100, 2, 16, 44100);
    std::string path = wav("short.wav", spec);
    const int64_t keep = 44 + 4 * 10000;  // header + 10000 frames
    // The header still announces 44100 frames, but only 10000 remain, 40044 bytes in all. The
    // reader has to end at the real end of the file.
    fixtures::truncateFile(path, keep);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.setOutputFormat(44100, 2, 16);
    DecodedAudio decoded = decodeAll(reader);
    ASSERT_EQ(decoded.lastResult, -5);
    std::vector<uint8_t> expect = fixtures::patternPcm(spec);
    // The expected data is cut to the same 40000 bytes, so a lost last packet fails the comparison
    // just as added silence would.
    expect.resize(4 * 10000);
    EXPECT_EQ(decoded.bytes, expect);
}
