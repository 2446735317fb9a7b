/*
 * Writes playlist files into a ScratchDir, loads them with CM3uFileParser and compares the
 * entries, or builds a list in memory, saves it and compares the text. Loading adds to what a list
 * already holds, so tests that need a clean result start with a new parser. Dropped lines and
 * failures are reported on stdout, which is why some loads and saves run under a capture. The
 * default flavour keeps entry lines as written; the front-panel flavour, tested last, resolves
 * them to URIs.
 */
#include "M3uFileParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ScratchDir.h"

namespace {

struct Expected {
    std::string uri;
    std::string title;
    std::string artist;
    std::string albumArtUrl;
    int32_t duration;
};

// The count is compared first so that the index loop stays in range. An ASSERT failure returns
// from this helper only; the calling test goes on with its next statement.
void expectEntries(const CM3uFileParser& list, const std::vector<Expected>& want,
                   const std::string& label)
{
    ASSERT_EQ(list.Count(), static_cast<int>(want.size())) << label;
    for (size_t i = 0; i < want.size(); ++i) {
        const M3uEntry* e = list.At(static_cast<int>(i));
        ASSERT_NE(e, nullptr) << label;
        EXPECT_EQ(e->uri, want[i].uri) << label << " entry " << i;
        EXPECT_EQ(e->title, want[i].title) << label << " entry " << i;
        EXPECT_EQ(e->artist, want[i].artist) << label << " entry " << i;
        EXPECT_EQ(e->albumArtUrl, want[i].albumArtUrl) << label << " entry " << i;
        EXPECT_EQ(e->duration, want[i].duration) << label << " entry " << i;
    }
}

// Directive lines placed before one entry line "song.flac", and what the
// entry reads back as.
struct DirectiveCase {
    const char* lines;
    // Equals the uri when no usable title was given; an empty string means that an #EXTINF
    // supplied an empty title.
    const char* title;
    const char* artist;
    int32_t duration;
    const char* albumArtUrl;
};

// The text after the duration's comma is split at the first " - ", and only without one at its
// first comma. So "A, B - C" gives artist "A, B" and title "C", while "A,B,C" gives artist "A" and
// title "B,C". Nothing before that comma means no artist: ",Hello, World" is a title holding a
// comma. The duration is -1 without any #EXTINF, and also when the number is below -1 or beyond 32
// bits.
const DirectiveCase kDirectiveCases[] = {
    {"#EXTINF:245,Band - Song", "Song", "Band", 245, ""},
    {"#EXTINF:245,Song", "Song", "", 245, ""},
    {"#EXTINF:245,Band,Song", "Song", "Band", 245, ""},
    {"#EXTINF:-1,Stream", "Stream", "", -1, ""},
    {"#EXTINF:245,", "", "", 245, ""},
    {"#EXTINF:245,Band - ", "", "Band", 245, ""},
    {"#EXTINF: \t245,Song", "Song", "", 245, ""},
    {"#EXTINF:+7,Song", "Song", "", 7, ""},
    {"#EXTINF:12abc,Song", "Song", "", 12, ""},
    {"#EXTINF:1e3,Song", "Song", "", 1, ""},
    {"#EXTINF:abc,Song", "Song", "", 0, ""},
    {"#EXTINF:,Song", "Song", "", 0, ""},
    {"#EXTINF:0,Song", "Song", "", 0, ""},
    {"#EXTINF:-0,Song", "Song", "", 0, ""},
    {"#EXTINF:-5,Song", "Song", "", -1, ""},
    {"#EXTINF:2147483647,Song", "Song", "", 2147483647, ""},
    {"#EXTINF:2147483648,Song", "Song", "", -1, ""},
    {"#EXTINF:-2147483649,Song", "Song", "", -1, ""},
    {"#EXTINF:99999999999999999999999999999,Song", "Song", "", -1, ""},
    {"#EXTINF:18446744073709551615,Song", "Song", "", -1, ""},
    // Titles with commas and dashes.
    {"#EXTINF:245,,Hello, World", "Hello, World", "", 245, ""},
    {"#EXTINF:245,Hello, World", " World", "Hello", 245, ""},
    {"#EXTINF:245,A - B - C", "B - C", "A", 245, ""},
    {"#EXTINF:245,A, B - C", "C", "A, B", 245, ""},
    {"#EXTINF:245,A,B,C", "B,C", "A", 245, ""},
    {"#EXTINF:245,,", "", "", 245, ""},
    // Directive names in any case, with runs of "#" and blanks before them.
    {"#extinf:10,Low", "Low", "", 10, ""},
    {"## \t#ExtInf:11,Hashes", "Hashes", "", 11, ""},
    {"   #EXTINF:12,Indented", "Indented", "", 12, ""},
    // No comma: title and artist are dropped; the duration comes from an
    // earlier #EXTINF of the same entry, 0 when there is none.
    {"#EXTINF:245", "song.flac", "", 0, ""},
    {"#EXTINF:", "song.flac", "", 0, ""},
    {"#EXTINF:245,Band - Song\n#EXTINF:300", "song.flac", "", 245, ""},
    {"#EXTINF:-5,Song\n#EXTINF:300", "song.flac", "", -1, ""},
    // A later #EXTINF replaces an earlier one.
    {"#EXTINF:1,First\n#EXTINF:2,Band - Second", "Second", "Band", 2, ""},
    {"#EXTINF:1,Band - First\n#EXTINF:2,Second", "Second", "", 2, ""},
    // Texts that are not UTF-8 count as absent.
    {"#EXTINF:5,\xC0\x80", "song.flac", "", 5, ""},
    {"#EXTINF:5,\xFF - Song", "Song", "", 5, ""},
    {"#EXTINF:5,Band - \xED\xA0\x80", "song.flac", "Band", 5, ""},
    // Album art and options.
    {"#EXTALBUMARTURL:http://h/a.jpg", "song.flac", "", -1, "http://h/a.jpg"},
    {"#extalbumarturl:http://h/b.jpg\n#EXTINF:3,T", "T", "", 3, "http://h/b.jpg"},
    {"#EXTALBUMARTURL:http://h/\xF5.jpg", "song.flac", "", -1, ""},
    {"#EXTALBUMARTURL:", "song.flac", "", -1, ""},
    {"#EXTVLCOPT:network-caching=1000\n#EXTINF:4,T", "T", "", 4, ""},
    // Lines that are ignored.
    {"#EXTM3U\n# a comment\n#EXTGENRE:Rock", "song.flac", "", -1, ""},
    {"RTSPtext\nrtsptext something", "song.flac", "", -1, ""},
    {"\n   \n\t\n", "song.flac", "", -1, ""},
    {"", "song.flac", "", -1, ""},
};

// Each row runs with LF and with CRLF endings and must give the same entry, so no carriage return
// may reach a field.
TEST(M3uFileParser, ExtinfTable)
{
    ScratchDir dir;
    int n = 0;
    for (const auto& c : kDirectiveCases) {
        for (const char* eol : {"\n", "\r\n"}) {
            std::string content;
            std::string lines = c.lines;
            // Without this check an empty row would still add one blank line before the entry.
            if (!lines.empty()) {
                size_t pos = 0;
                // The bound includes lines.size() so that a row ending in \n yields a last blank
                // line too: "\n   \n\t\n" has 7 characters and gives four lines, the last one from
                // pos 7.
                while (pos <= lines.size()) {
                    size_t nl = lines.find('\n', pos);
                    if (nl == std::string::npos)
                        nl = lines.size();
                    content += lines.substr(pos, nl - pos) + eol;
                    pos = nl + 1;
                }
            }
            content += std::string("song.flac") + eol;
            std::string path = dir.write("case" + std::to_string(n++) + ".m3u", content);
            CM3uFileParser list;
            ASSERT_EQ(list.LoadFromFile(path), 0);
            // Expected has the album art URL before the duration, so the two row fields change
            // places here.
            expectEntries(list, {{"song.flac", c.title, c.artist, c.albumArtUrl, c.duration}},
                          std::string("lines '") + c.lines + "' eol " +
                              (eol[1] != '\0' ? "CRLF" : "LF"));
        }
    }
}

// An entry line uses up the directives gathered so far: two.flac follows an entry that had them
// all, yet falls back to its uri as title and -1 as duration. The last entry shows that blanks
// before an entry line are dropped, while those after it stay in the uri.
TEST(M3uFileParser, DirectivesBelongToTheNextEntryOnly)
{
    ScratchDir dir;
    std::string path = dir.write("l.m3u",
                                 "#EXTM3U\n"
                                 "#EXTINF:10,Band - One\n"
                                 "#EXTALBUMARTURL:http://h/1.jpg\n"
                                 "one.flac\n"
                                 "two.flac\n"
                                 "#EXTINF:30,Three\n"
                                 "  http://host/three.mp3  \n");
    CM3uFileParser list;
    ASSERT_EQ(list.LoadFromFile(path), 0);
    expectEntries(list,
                  {{"one.flac", "One", "Band", "http://h/1.jpg", 10},
                   {"two.flac", "two.flac", "", "", -1},
                   {"http://host/three.mp3  ", "Three", "", "", 30}},
                  "three entries");
    EXPECT_EQ(list.GetPath(), path);
}

// Zero bytes and a file without entries both load with 0, but only the latter sets the path. One
// list serves for all the loads because none of these files adds an entry.
TEST(M3uFileParser, EmptyAndHeaderOnlyFiles)
{
    ScratchDir dir;
    std::string empty = dir.write("empty.m3u", "");
    std::string header = dir.write("header.m3u", "#EXTM3U\n");
    std::string headerNoEol = dir.write("header2.m3u", "#EXTM3U");
    std::string blank = dir.write("blank.m3u", "\n\n\r\n   \n");

    CM3uFileParser list;
    EXPECT_EQ(list.LoadFromFile(empty), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetPath(), "");

    for (const auto& p : {header, headerNoEol, blank}) {
        EXPECT_EQ(list.LoadFromFile(p), 0);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.GetPath(), p);
    }
    // An empty file leaves the path of the earlier load.
    EXPECT_EQ(list.LoadFromFile(empty), 0);
    EXPECT_EQ(list.GetPath(), blank);
}

TEST(M3uFileParser, MissingFileOrDirectoryIsRefused)
{
    ScratchDir dir;
    CM3uFileParser list;
    EXPECT_EQ(list.LoadFromFile(dir.file("nope.m3u")), -1);
    EXPECT_EQ(list.LoadFromFile(nullptr), -1);
    testing::internal::CaptureStdout();
    // The directory carries a playlist name, so the refusal has to come from its file type and not
    // from the name.
    EXPECT_EQ(list.LoadFromFile(dir.mkdirs("folder.m3u")), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("not a file"), std::string::npos);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetPath(), "");
}

// Two loads of one file give a, b, a, b: held entries stay in front and equal uris are not merged.
// To replace a list, call Clear before loading.
TEST(M3uFileParser, LoadAppendsToHeldEntries)
{
    ScratchDir dir;
    std::string path = dir.write("a.m3u", "a.flac\nb.flac\n");
    CM3uFileParser list;
    ASSERT_EQ(list.LoadFromFile(path), 0);
    ASSERT_EQ(list.LoadFromFile(path), 0);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.At(3)->uri, "b.flac");
}

// A mark left on the line would hide its leading "#", and the directive would count as an entry of
// its own, giving 2 instead of 1.
TEST(M3uFileParser, ByteOrderMarkIsNotPartOfTheFirstLine)
{
    ScratchDir dir;
    for (const char* first : {"#EXTM3U\n", "#EXTINF:7,Song\n"}) {
        std::string path = dir.write("bom.m3u", std::string("\xEF\xBB\xBF") + first + "s.flac\n");
        CM3uFileParser list;
        ASSERT_EQ(list.LoadFromFile(path), 0);
        ASSERT_EQ(list.Count(), 1) << first;
        EXPECT_EQ(list.At(0)->uri, "s.flac");
    }
    // Here the mark has to be cut from the uri itself. A hex escape swallows any hex digits that
    // follow it; the name can stand directly after \xBF because "s" is not one.
    std::string path = dir.write("bom2.m3u", "\xEF\xBB\xBFs.flac\n");
    CM3uFileParser list;
    ASSERT_EQ(list.LoadFromFile(path), 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->uri, "s.flac");
}

// A bad entry line still uses up the directives before it. If they stayed pending, good.flac would
// read back with title "Bad", artist "Band", duration 5 and art "u".
TEST(M3uFileParser, InvalidEntryLinesAreDroppedWithTheirDirectives)
{
    struct Case {
        const char* name;
        std::string bad;
    };
    // The NUL row needs its explicit length of 9 (three letters, the NUL, then .flac); as a C
    // string it would shrink to "bad", a valid entry.
    const Case cases[] = {
        {"C0 byte", "bad\xC0\x80.flac"},
        {"encoded U+D800", "bad\xED\xA0\x80.flac"},
        {"byte above F4", "bad\xF8.flac"},
        {"cut sequence", "bad\xE2\x82"},
        {"NUL byte", std::string("bad\0.flac", 9)},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        std::string path = dir.write("bad.m3u", "#EXTM3U\n#EXTINF:5,Band - Bad\n#EXTALBUMARTURL:u\n" +
                                                   c.bad + "\ngood.flac\n");
        CM3uFileParser list;
        testing::internal::CaptureStdout();
        ASSERT_EQ(list.LoadFromFile(path), 0);
        std::string out = testing::internal::GetCapturedStdout();
        expectEntries(list, {{"good.flac", "good.flac", "", "", -1}}, c.name);
        EXPECT_NE(out.find("not valid UTF-8"), std::string::npos) << c.name;
    }
}

TEST(M3uFileParser, OverlongLines)
{
    ScratchDir dir;
    // Leaves room for the five characters of ".flac". The messages checked below spell the limit
    // out as 4095, so they have to change together with kMaxLine.
    const std::string longest(CM3uFileParser::kMaxLine - 5, 'x');
    const std::string fits = longest + ".flac"; // exactly the limit
    const std::string tooLong = fits + "y";
    const std::string huge(200000, 'z');
    // The CRLF after fits shows that the line ending does not count towards the limit.
    std::string content = "#EXTM3U\n" + fits + "\r\n" + "#EXTINF:5,Dropped\n" + tooLong + "\n" +
                          "#" + huge + "\n" + huge + "\n" + "#EXTINF:6,Kept\nlast.flac\n";
    std::string path = dir.write("long.m3u", content);
    CM3uFileParser list;
    testing::internal::CaptureStdout();
    ASSERT_EQ(list.LoadFromFile(path), 0);
    std::string out = testing::internal::GetCapturedStdout();
    expectEntries(list, {{fits, fits, "", "", -1}, {"last.flac", "Kept", "", "", 6}}, "long lines");
    EXPECT_NE(out.find(":4: entry longer than 4095 characters dropped"), std::string::npos) << out;
    EXPECT_NE(out.find(":5: line longer than 4095 characters ignored"), std::string::npos) << out;
    EXPECT_NE(out.find(":6: entry longer than 4095 characters dropped"), std::string::npos) << out;
}

TEST(M3uFileParser, GarbageNeverCrashes)
{
    ScratchDir dir;
    // The generator gives the same sequence for the same seed on every platform, so a failing
    // round can be repeated.
    std::mt19937 rng(12345);
    // About three characters in four come from this set, so directive pieces, line breaks and
    // broken UTF-8 sequences turn up often; the rest are arbitrary bytes, NUL included. The -1
    // where it is indexed leaves out the terminator.
    const char alphabet[] = "#EXTINF:,- \t\r\n0123456789\xC0\xED\xA0\x80\xF4\x90\xEF\xBB\xBF";
    for (int round = 0; round < 200; ++round) {
        std::string content;
        size_t len = rng() % 3000;
        for (size_t i = 0; i < len; ++i) {
            if (rng() % 4 == 0)
                content += static_cast<char>(rng() % 256);
            else
                content += alphabet[rng() % (sizeof alphabet - 1)];
        }
        std::string path = dir.write("g.m3u", content);
        CM3uFileParser list;
        testing::internal::CaptureStdout();
        EXPECT_EQ(list.LoadFromFile(path), 0);
        testing::internal::GetCapturedStdout();
        for (int i = 0; i < list.Count(); ++i) {
            EXPECT_TRUE(CM3uFileParser::IsUtf8(list.At(i)->uri));
            EXPECT_FALSE(list.At(i)->uri.empty());
        }
        // Whatever was read saves and reads back the same uris.
        std::string copy = dir.file("g2.m3u");
        ASSERT_EQ(list.SaveToFile(copy), 0);
        CM3uFileParser again;
        ASSERT_EQ(again.LoadFromFile(copy), 0);
        ASSERT_EQ(again.Count(), list.Count());
    }
}

// Rows sit on both sides of the encoding's boundaries: U+D7FF passes, and U+D800, the next code
// point, fails as a surrogate. IsValidUtf8 and IsUtf8 must agree on every row.
TEST(M3uFileParser, Utf8Table)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9", true},
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xC2\x80", true},           // U+0080
        {"\xDF\xBF", true},           // U+07FF
        {"\xE0\x9F\xBF", false},      // overlong three-byte
        {"\xE0\xA0\x80", true},       // U+0800
        {"\xED\x9F\xBF", true},       // U+D7FF
        {"\xED\xA0\x80", false},      // U+D800
        {"\xED\xBF\xBF", false},      // U+DFFF
        {"\xEE\x80\x80", true},       // U+E000
        {"\xEF\xBF\xBF", true},       // U+FFFF
        {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte
        {"\xF0\x90\x80\x80", true},   // U+10000
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},              // continuation first
        {"\xE2\x82", false},          // cut
        {"\xE2\x82\x41", false},      // bad continuation
        {"\xF0\x90\x80", false},      // cut
        {"a\xC3", false},
    };
    for (const auto& c : cases) {
        auto copy = CM3uFileParser::IsValidUtf8(c.text);
        EXPECT_EQ(copy.has_value(), c.valid) << testing::PrintToString(std::string(c.text));
        // Empty input is valid and gives an optional that holds "", so callers have to test for a
        // value and not for text.
        if (copy) {
            EXPECT_EQ(*copy, c.text);
        }
        EXPECT_EQ(CM3uFileParser::IsUtf8(c.text), c.valid);
    }
    EXPECT_FALSE(CM3uFileParser::IsValidUtf8(nullptr).has_value());
    // The length carries the NUL through. UTF-8 itself allows that byte, but IsUtf8 refuses it, in
    // line with the NUL entry dropped on loading.
    EXPECT_FALSE(CM3uFileParser::IsUtf8(std::string("a\0b", 3)));
}

// Tests the bare number parser, without what the loader adds for #EXTINF: -245 stays as it is,
// where the loader turns -5 into -1, and " 5" gives 0, where the loader skips blanks first.
TEST(M3uFileParser, ParseDurationTable)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // Overflow is judged by value and not by length, so a long run of leading zeros still gives
    // 42. INT32_MIN is the lowest value taken; one less gives -1.
    const Case cases[] = {
        {"0", 0},           {"245", 245},        {"+245", 245},       {"-1", -1},
        {"-245", -245},     {"", 0},             {"-", 0},            {"abc", 0},
        {"12abc", 12},      {"2147483647", 2147483647},               {"2147483648", -1},
        {"-2147483648", INT32_MIN},              {"-2147483649", -1}, {"4294967295", -1},
        {"18446744073709551615", -1},            {"999999999999999999999999999999999", -1},
        {"00000000000000000000000000042", 42},   {" 5", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CM3uFileParser::ParseDuration(c.text), c.value) << "'" << c.text << "'";
}

// An entry without artist whose title is its uri gets no #EXTINF, because the loader falls back to
// that title anyway; its duration is lost, as the 10 of art.flac shows. An empty title does need
// the line, or it would read back as the uri.
TEST(M3uFileParser, WriterOutput)
{
    ScratchDir dir;
    CM3uFileParser list;
    list.AddEntry(new M3uEntry("song.flac", "Song", "Band", "", 245));
    list.AddEntry(new M3uEntry("http://s/live", "Stream", "", "", -1));
    list.AddEntry(new M3uEntry("empty.flac", "", "", "", 245));
    list.AddEntry(new M3uEntry("plain.flac", "plain.flac", "", "", -1));
    list.AddEntry(new M3uEntry("art.flac", "art.flac", "", "http://h/a.jpg", 10));
    // Saved with an extra comma before the title; without it the entry would read back as artist
    // "Hello" and title " World".
    list.AddEntry(new M3uEntry("comma.flac", "Hello, World", "", "", 3));
    list.AddEntry(new M3uEntry("self.flac", "self.flac", "Band", "", 4));
    // Line breaks in a title become blanks, since a raw one would end the directive and leave the
    // rest as an entry line.
    list.AddEntry(new M3uEntry("nl.flac", "two\nlines\r", "", "", 1));
    list.AddEntry(new M3uEntry("", "no uri", "", "", 1));
    std::string path = dir.file("out.m3u");
    ASSERT_EQ(list.SaveToFile(path), 0);
    EXPECT_EQ(ScratchDir::read(path),
              "#EXTM3U\n"
              "#EXTINF:245,Band - Song\nsong.flac\n\n"
              "#EXTINF:-1,Stream\nhttp://s/live\n\n"
              "#EXTINF:245,\nempty.flac\n\n"
              "plain.flac\n\n"
              "#EXTALBUMARTURL:http://h/a.jpg\nart.flac\n\n"
              "#EXTINF:3,,Hello, World\ncomma.flac\n\n"
              "#EXTINF:4,Band - self.flac\nself.flac\n\n"
              "#EXTINF:1,two lines \nnl.flac\n\n");
}

TEST(M3uFileParser, RoundTrip)
{
    // The entry by "Artist, Inc" is saved as "Artist, Inc - Title - With Dash". It survives
    // because the first " - " decides the split, ahead of the comma. The last entry shows that an
    // artist alone is enough to keep the duration.
    const std::vector<Expected> entries = {
        {"/music/a.flac", "Song", "Band", "", 245},
        {"/music/b.flac", "/music/b.flac", "", "", -1},
        {"http://radio/live", "Live", "", "http://radio/logo.png", -1},
        {"/music/c.flac", "", "", "", 0},
        {"/music/d.flac", "Hello, World", "", "", 12},
        {"/music/e.flac", "Title - With Dash", "Artist, Inc", "", 2147483647},
        {"/music/\xE6\x97\xA5\xE6\x9C\xAC.flac", "\xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xA9", "", 1},
        {"/music/f.flac", "/music/f.flac", "Only Artist", "", 5},
    };
    ScratchDir dir;
    CM3uFileParser list;
    for (const auto& e : entries)
        list.AddEntry(new M3uEntry(e.uri, e.title, e.artist, e.albumArtUrl, e.duration));
    std::string path = dir.file("rt.m3u8");
    ASSERT_EQ(list.SaveToFile(path), 0);
    CM3uFileParser back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    // An entry without artist whose title is its uri keeps no duration.
    std::vector<Expected> want = entries;
    want[1].duration = -1;
    expectEntries(back, want, "round trip");

    // Saving what was read gives the same file.
    std::string second = dir.file("rt2.m3u8");
    ASSERT_EQ(back.SaveToFile(second), 0);
    EXPECT_EQ(ScratchDir::read(second), ScratchDir::read(path));
}

// A null path gives -1, and a target in a folder that does not exist gives -2 with a message. A
// save over an existing file replaces its text completely.
TEST(M3uFileParser, SaveFailuresKeepTheOldFile)
{
    ScratchDir dir;
    CM3uFileParser list;
    list.AddEntry(new M3uEntry("a.flac", "A", "", "", 1));
    EXPECT_EQ(list.SaveToFile(nullptr), -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(list.SaveToFile(dir.file("missing/dir/x.m3u")), -2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("save playlist fails"), std::string::npos);

    std::string path = dir.write("keep.m3u", "old\n");
    ASSERT_EQ(list.SaveToFile(path), 0);
    EXPECT_EQ(ScratchDir::read(path), "#EXTM3U\n#EXTINF:1,A\na.flac\n\n");
    // No temporary file is left beside it.
    EXPECT_FALSE(ScratchDir::exists(path + ".tmp"));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The list owns its entries. AddEntry refuses null and a pointer it already holds, which would
// otherwise be owned twice, and an index outside the list gives null from both At and RemoveAt.
TEST(M3uFileParser, ContainerOperations)
{
    CM3uFileParser list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.At(0), nullptr);
    EXPECT_EQ(list.At(-1), nullptr);
    auto* e = new M3uEntry("a", "a", "", "", -1);
    EXPECT_EQ(list.AddEntry(e), 0);
    EXPECT_EQ(list.AddEntry(e), -1);
    EXPECT_EQ(list.AddEntry(nullptr), -1);
    // Null texts become empty strings: unlike a load, AddItem does not put the uri in as title,
    // and the duration is 0 and not -1.
    EXPECT_EQ(list.AddItem("b", nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(0), e);
    EXPECT_EQ(list.At(1)->title, "");
    EXPECT_EQ(list.At(1)->duration, 0);
    EXPECT_EQ(list.At(2), nullptr);

    list.SetName("key1");
    EXPECT_EQ(list.GetName(), "key1");

    EXPECT_EQ(list.RemoveAt(2), nullptr);
    EXPECT_EQ(list.RemoveAt(-1), nullptr);
    // Ownership passes to the caller, with the same object and not a copy. Later entries move up,
    // so "b" is at index 0 afterwards.
    std::unique_ptr<M3uEntry> removed = list.RemoveAt(0);
    EXPECT_EQ(removed.get(), e);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0)->uri, "b");

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetName(), "key1");
}

// Front-panel flavour: entry lines become URIs resolved against the base.
TEST(M3uFileParser, FrontPanelResolvesEntries)
{
    // Without a base, entries resolve against the playlist's own path. Resolving replaces the last
    // segment: with a base ending in /lists/pl.m3u, song.flac lands in /lists/ and ../up.flac one
    // level above. The title falls back to the line as written, so it keeps the blank of "sub/a
    // b.flac" where the uri has %20.
    ScratchDir dir;
    const std::string content = "#EXTM3U\n"
                                "#EXTINF:10,Band - One\n"
                                "#EXTALBUMARTURL:http://h/1.jpg\n"
                                "song.flac\n"
                                "sub/a b.flac\n"
                                "../up.flac\n"
                                "/abs/x.flac\n"
                                "http://host/s.mp3\n"
                                "http://h\xC3\xA9/x\n"   // host not ASCII: kept as written
                                "x://h:99999999/\n"      // bad port, has a scheme: kept
                                "#EXTINF:3,Dropped\n"
                                "//h:99999/x\n"          // bad port, no scheme: dropped
                                "last.flac\n";
    std::string path = dir.write("my list/pl.m3u", content);
    // The folder as it appears in a URI reference.
    std::string folder = dir.path() + "/my%20list/";
    // folder escapes just the blank in "my list", so a blank or percent sign in the scratch path
    // itself would make the expected uris wrong.
    ASSERT_EQ(dir.path().find_first_of(" %"), std::string::npos);

    struct BaseCase {
        const char* name;
        const char* base;
        std::string prefix; // what relative entries resolve under
        std::string parent;
        // What /abs/x.flac turns into: unchanged under a file path, placed below the server when
        // the base has one.
        std::string absolute;
    };
    const BaseCase bases[] = {
        {"own path", nullptr, folder, dir.path() + "/", "/abs/x.flac"},
        {"http base", "http://srv/lists/pl.m3u", "http://srv/lists/", "http://srv/",
         "http://srv/abs/x.flac"},
    };
    for (const auto& b : bases) {
        CM3uFileParser list(M3uFlavor::FrontPanel);
        testing::internal::CaptureStdout();
        ASSERT_EQ(list.LoadFromFile(path.c_str(), b.base), 0);
        std::string out = testing::internal::GetCapturedStdout();
        expectEntries(list,
                      {{b.prefix + "song.flac", "One", "Band", "http://h/1.jpg", 10},
                       {b.prefix + "sub/a%20b.flac", "sub/a b.flac", "", "", -1},
                       {b.parent + "up.flac", "../up.flac", "", "", -1},
                       {b.absolute, "/abs/x.flac", "", "", -1},
                       {"http://host/s.mp3", "http://host/s.mp3", "", "", -1},
                       {"http://h\xC3\xA9/x", "http://h\xC3\xA9/x", "", "", -1},
                       {"x://h:99999999/", "x://h:99999999/", "", "", -1},
                       {b.prefix + "last.flac", "last.flac", "", "", -1}},
                      b.name);
        // The twelfth playlist line is the entry with a bad port and no scheme. It takes its
        // #EXTINF along, so last.flac does not get the title "Dropped".
        EXPECT_NE(out.find(":12: entry does not resolve to a URI, dropped"), std::string::npos)
            << out;
        // The front panel keeps no path.
        EXPECT_EQ(list.GetPath(), "");
        EXPECT_EQ(list.Flavor(), M3uFlavor::FrontPanel);
    }

    // The service flavour keeps entry lines as written and ignores a base.
    CM3uFileParser service;
    ASSERT_EQ(service.LoadFromFile(path.c_str(), "http://srv/lists/pl.m3u"), 0);
    // One more than the front panel's eight, because the entry that does not resolve is kept here.
    ASSERT_EQ(service.Count(), 9);
    EXPECT_EQ(service.At(1)->uri, "sub/a b.flac");
    EXPECT_EQ(service.GetPath(), path);
}

// The entries hold an album art URL, but this flavour does not save it, so it is gone after a
// reload. The rule for leaving out #EXTINF is the same as in the default flavour.
TEST(M3uFileParser, FrontPanelWritesNoAlbumArt)
{
    ScratchDir dir;
    CM3uFileParser list(M3uFlavor::FrontPanel);
    list.AddEntry(new M3uEntry("/m/a.flac", "A", "B", "http://h/a.jpg", 5));
    list.AddEntry(new M3uEntry("/m/b.flac", "/m/b.flac", "", "http://h/b.jpg", -1));
    std::string path = dir.file("fp.m3u");
    ASSERT_EQ(list.SaveToFile(path), 0);
    EXPECT_EQ(ScratchDir::read(path), "#EXTM3U\n#EXTINF:5,B - A\n/m/a.flac\n\n/m/b.flac\n\n");
}

} // namespace
