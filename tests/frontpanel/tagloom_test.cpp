// The tag-library stand-in on files generated here: tags through FFmpeg,
// text in other character sets, and the CUE sheet parser over a table of
// sheets.
#include "AudioFixtures.h"
#include "ScratchDir.h"
#include "tagloom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Frees in two steps, and the order counts: freetags() releases what the fields point to and needs
// the struct intact, then free() returns the struct itself, which came from calloc().
struct TagsDeleter {
    void operator()(tagloom_tags* t) const
    {
        freetags(t);
        std::free(t);
    }
};
using TagsPtr = std::unique_ptr<tagloom_tags, TagsDeleter>;

// readtags as the media library calls it; null when it reports no tags.
TagsPtr read(const std::string& path, const char* lang, const char* ext)
{
    // Zeroed memory leaves each field null until it is set. This matters on failure too, since the
    // deleter runs freetags() on the struct even when readtags() reports an error.
    TagsPtr tags(static_cast<tagloom_tags*>(std::calloc(1, sizeof(tagloom_tags))));
    // The scratch buffer ends with this call while the tags live on, so no field may point into
    // it.
    unsigned char scratch[TAGLOOM_SCRATCH_SIZE];
    if (readtags(path.c_str(), tags.get(), scratch, lang, ext) != 0) return nullptr;
    return tags;
}

// Building a std::string from a null pointer is undefined, so a missing tag becomes a visible word
// in the failure message.
std::string str(const char* s) { return s ? s : "(null)"; }

class TagloomTest : public ::testing::Test {
protected:
    // Runs before each test, so within one process the call is repeated and must bear that.
    void SetUp() override { ffmpeg_initialzie(); }
    ScratchDir dir_;
};

TEST_F(TagloomTest, WavInfoTags)
{
    const std::string wav = dir_.file("song.wav");
    // 48000 * 3 frames at 48000 a second make the 3 seconds expected below; the duration is in
    // whole seconds.
    fixtures::writeWav(wav, fixtures::pcm(48000, 2, 24, 48000 * 3),
                       {{"INAM", "Title W"}, {"IART", "Artist W"}, {"IPRD", "Album W"}});
    TagsPtr t = read(wav, nullptr, "wav");
    ASSERT_TRUE(t);
    EXPECT_EQ(str(t->title), "Title W");
    EXPECT_EQ(str(t->artist), "Artist W");
    EXPECT_EQ(str(t->album), "Album W");
    // The file name without its folder and extension, given even when the file has a title of its
    // own.
    EXPECT_EQ(str(t->fallback_title), "song");
    EXPECT_EQ(t->sample_rate, 48000u);
    EXPECT_EQ(t->channels, 2u);
    EXPECT_EQ(t->duration, 3u);
    EXPECT_EQ(t->bits_per_sample, 24u);
    EXPECT_TRUE(is_audio(wav.c_str()));
}

TEST_F(TagloomTest, FlacVorbisComments)
{
    const std::string flac = dir_.file("a b.flac");
    ASSERT_TRUE(fixtures::writeFlac(flac, fixtures::pcm(96000, 2, 16, 96000 * 2),
                                    {{"TITLE", "Flac Tïtle"}, {"ARTIST", "Flac Artist"},
                                     {"ALBUM", "Flac Album"}}));
    // The GBK locale is passed on purpose: a reader that converted every text would garble the
    // title.
    TagsPtr t = read(flac, "zh_CN.GBK", "flac");
    ASSERT_TRUE(t);
    EXPECT_EQ(str(t->title), "Flac Tïtle");  // valid UTF-8 is never converted
    EXPECT_EQ(str(t->album), "Flac Album");
    EXPECT_EQ(t->sample_rate, 96000u);
    EXPECT_EQ(t->duration, 2u);
}

TEST_F(TagloomTest, Mp3LengthWithoutAHeaderThatStatesIt)
{
    const std::string mp3 = dir_.file("m.mp3");
    std::vector<uint8_t> cover;
    ASSERT_TRUE(fixtures::writeMp3WithCover(mp3, fixtures::pcm(44100, 2, 16, 44100 * 4),
                                            {{"title", "Mp3 Title"}, {"album", "Mp3 Album"}}, &cover));
    TagsPtr t = read(mp3, nullptr, "mp3");
    ASSERT_TRUE(t);
    EXPECT_EQ(str(t->title), "Mp3 Title");
    EXPECT_EQ(t->sample_rate, 44100u);
    // An estimated length may be off by a second, so 3 to 5 pass.
    EXPECT_NEAR(static_cast<int>(t->duration), 4, 1);

    // A music file named as another format is still read.
    const std::string renamed = dir_.file("really-mp3.flac");
    // The file is moved, not copied, and the extension passed along is wrong as well, so the
    // format has to be found from the content.
    ASSERT_EQ(std::rename(mp3.c_str(), renamed.c_str()), 0);
    TagsPtr r = read(renamed, nullptr, "flac");
    ASSERT_TRUE(r);
    EXPECT_EQ(str(r->album), "Mp3 Album");
}

TEST_F(TagloomTest, DsfGivesTheDsdCode)
{
    const std::string dsf = dir_.file("d.dsf");
    // DSD samples are one bit each, so 2822400 of them take 2822400 / 8 = 352800 bytes.
    fixtures::writeDsf(dsf, 2, 2822400 / 8);  // one second of DSD64
    TagsPtr t = read(dsf, nullptr, "dsf");
    ASSERT_TRUE(t);
    // For DSD the field holds a code, not a rate in Hz.
    EXPECT_EQ(t->sample_rate, 66u);  // DSD64, least significant bit first
    EXPECT_EQ(t->channels, 2u);
    EXPECT_EQ(str(t->fallback_title), "d");
}

TEST_F(TagloomTest, TextInOtherCharacterSets)
{
    // The raw bytes are not valid UTF-8, which is what makes the reader convert them. 0xE9 alone
    // is "é" in Latin-1, while the four GBK bytes make two characters. The part of the locale name
    // behind the dot selects the set.
    struct Case {
        const char* lang;
        const char* raw;
        const char* utf8;
    } cases[] = {
        {nullptr, "Caf\xE9", "Café"},                   // Latin-1 by default
        {"de_DE.ISO-8859-1", "Caf\xE9", "Café"},
        {"zh_CN.GBK", "\xC4\xE3\xBA\xC3", "你好"},     // GBK
        {"xx_XX.NOSUCHSET", "Caf\xE9", "Café"},         // unknown set: Latin-1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const std::string wav = dir_.file("t.wav");
        fixtures::writeWav(wav, fixtures::pcm(44100, 2, 16, 4410), {{"INAM", c.raw}, {"IART", c.raw}});
        TagsPtr t = read(wav, c.lang, "wav");
        ASSERT_TRUE(t);
        EXPECT_EQ(str(t->title), c.utf8);
        EXPECT_EQ(str(t->artist), c.utf8);
    }
}

TEST_F(TagloomTest, FilesWithoutTagsOrAudio)
{
    const std::string plain = dir_.file("untagged.wav");
    fixtures::writeWav(plain, fixtures::pcm(44100, 1, 16, 44100));
    // A file with audio but no tags is a success with null fields; a null result is kept for files
    // that cannot be read, as below.
    TagsPtr t = read(plain, nullptr, "wav");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title, nullptr);
    EXPECT_EQ(t->artist, nullptr);
    EXPECT_EQ(t->album, nullptr);
    EXPECT_EQ(str(t->fallback_title), "untagged");
    EXPECT_EQ(t->channels, 1u);

    const std::string junk = dir_.write("junk.flac", std::string(5000, 'x'));
    EXPECT_FALSE(read(junk, nullptr, "flac"));
    EXPECT_FALSE(read(dir_.file("missing.wav"), nullptr, "wav"));
    EXPECT_FALSE(read(dir_.path(), nullptr, nullptr));
    EXPECT_TRUE(is_audio(junk.c_str()));  // by name; reading it fails
    EXPECT_FALSE(is_audio(dir_.write("notes.txt", "x").c_str()));
    EXPECT_FALSE(is_audio(dir_.mkdirs("folder.flac").c_str()));
    EXPECT_FALSE(is_audio(nullptr));
    // The extension is matched without regard to case, but a folder with a fitting name is
    // refused.
    EXPECT_TRUE(is_cuelist(dir_.write("A.CUE", "x").c_str()));
    EXPECT_FALSE(is_cuelist(dir_.mkdirs("dir.cue").c_str()));
}

// Start and length are in milliseconds. The length runs to the start of the next track in the same
// file and is 0 where there is none.
struct CueTrackExpect {
    const char* title;
    const char* artist;
    const char* file;
    int start, length;
};

// With a result of -1 the disc title and the tracks are not looked at. An empty track list beside
// a positive result means that only the count and the title are checked.
struct CueCase {
    const char* name;
    std::string sheet;
    const char* lang;
    int result;  // number of tracks, or -1
    const char* discTitle;
    std::vector<CueTrackExpect> tracks;
};

// Track i starts at minute i, so the starts rise and no track is dropped for its index; what
// limits the count is the number of tracks alone.
std::string manyTracks(int n)
{
    std::string s = "FILE \"big.wav\" WAVE\n";
    for (int i = 1; i <= n; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "TRACK %02d AUDIO\nTITLE \"T%d\"\nINDEX 01 %02d:00:00\n", i, i, i);
        s += line;
    }
    return s;
}

TEST_F(TagloomTest, CueSheets)
{
    // Index times are minutes, seconds and frames of 1/75 s, rounded down: 03:20:37 is 200 s and
    // 37 * 1000 / 75 = 493 ms, so 200493. 00:10:74 gives 10986. Seconds of 61 or a missing frame
    // part drop the track, and a sheet left without tracks gives -1. A track without a performer
    // takes the disc's, but a missing title stays empty.
    const std::vector<CueCase> cases = {
        {"bom, crlf, quoted and unquoted",
         "\xEF\xBB\xBFPERFORMER \"Disc Artist\"\r\nTITLE Disc Title\r\nFILE \"my album.wav\" WAVE\r\n"
         "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:00\r\n"
         "  TRACK 02 AUDIO\r\n    TITLE Two Words\r\n    PERFORMER Solo\r\n    INDEX 01 03:20:37\r\n",
         nullptr, 2, "Disc Title",
         {{"One", "Disc Artist", "my album.wav", 0, 200493},
          {"Two Words", "Solo", "my album.wav", 200493, 0}}},
        {"unquoted file with blanks and two files",
         "FILE first part.flac WAVE\nTRACK 1 AUDIO\nINDEX 01 00:01:00\n"
         "FILE second.flac WAVE\nTRACK 2 AUDIO\nINDEX 01 00:00:00\n",
         nullptr, 2, "",
         {{"", "", "first part.flac", 1000, 0}, {"", "", "second.flac", 0, 0}}},
        {"missing FILE", "TITLE \"x\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", nullptr, -1, "", {}},
        {"bad INDEX drops its track",
         "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:61:00\nTRACK 02 AUDIO\nINDEX 01 1:2\n"
         "TRACK 03 AUDIO\nTITLE \"ok\"\nINDEX 01 00:10:74\n",
         nullptr, 1, "", {{"ok", "", "a.wav", 10986, 0}}},
        {"no index at all", "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n", nullptr, -1, "", {}},
        {"more than 99 tracks keeps 99", manyTracks(120), nullptr, 99, "", {}},
        {"GBK text", "TITLE \"\xC4\xE3\xBA\xC3\"\nFILE \"\xB8\xE8.wav\" WAVE\nTRACK 01 AUDIO\n"
                     "TITLE \"\xC4\xE3\"\nINDEX 01 00:00:00\n",
         "zh_CN.GBK", 1, "你好", {{"你", "", "歌.wav", 0, 0}}},
        {"binary garbage", std::string("\x00\x01\x02TRACK", 8), nullptr, -1, "", {}},
        {"empty", "", nullptr, -1, "", {}},
        {"unterminated quote", "FILE \"a.wav WAVE\nTRACK 01 AUDIO\nTITLE \"open\nINDEX 01 00:00:00\n",
         nullptr, 1, "", {{"open", "", "a.wav WAVE", 0, 0}}},
    };
    for (const CueCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScopedEnv> lang;
        // The sheet parser takes its character set from the environment, not from an argument. The
        // pointer keeps the variable set until the end of this round and leaves it alone for rows
        // without a set.
        if (c.lang) lang = std::make_unique<ScopedEnv>("LOCAL_LANG", c.lang);
        const std::string path = dir_.write("sheet.cue", c.sheet);
        zelk_audiodisc* disc = nullptr;
        int n = zelk_parse_cue_file(path.c_str(), &disc);
        ASSERT_EQ(n, c.result);
        if (n < 0) {
            // A failed parse must leave the pointer null, so there is nothing to free.
            EXPECT_EQ(disc, nullptr);
            continue;
        }
        ASSERT_NE(disc, nullptr);
        EXPECT_EQ(disc->track_count, n);
        EXPECT_STREQ(disc->title, c.discTitle);
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            SCOPED_TRACE(i);
            const zelk_audiotrack& t = disc->tracks[i];
            EXPECT_STREQ(t.title, c.tracks[i].title);
            EXPECT_STREQ(t.artist, c.tracks[i].artist);
            EXPECT_STREQ(t.file, c.tracks[i].file);
            EXPECT_EQ(t.start, c.tracks[i].start);
            EXPECT_EQ(t.length, c.tracks[i].length);
        }
        // Index 98 is the 99th track: the first 99 are kept and the later ones dropped.
        if (n == 99) {
            EXPECT_STREQ(disc->tracks[98].title, "T99");
        }
        // The disc belongs to the caller, who gives it back with this call.
        free_zelk_audiodisc(disc);
    }
    zelk_audiodisc* disc = nullptr;
    EXPECT_EQ(zelk_parse_cue_file(dir_.file("none.cue").c_str(), &disc), -1);
    // 2 << 20 is 2 MiB; a sheet of that size gives the same -1 as a missing file.
    const std::string huge = dir_.write("huge.cue", std::string(2 << 20, 'A'));
    EXPECT_EQ(zelk_parse_cue_file(huge.c_str(), &disc), -1);
    free_zelk_audiodisc(nullptr);
}

}  // namespace
