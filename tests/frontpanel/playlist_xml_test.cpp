// The last-playlist file: round trips of hostile values, its exact form,
// older files, damaged and unwritable files.
#include "PlaylistXml.h"
#include "ScratchDir.h"
#include "XmlParserEngin.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Puts one text in every string field it sets, so a single hostile value tests all those elements
// at once. Url gets a folder in front, and the numeric fields keep what the constructor gave them.
CMediaItemExt sample(const std::string& text)
{
    CMediaItemExt item;
    item.Name = text;
    item.Artist = text;
    item.Album = text;
    item.AlbumArtUrl = text;
    item.Url = "/storage/usb1/" + text;
    item.Duration = text;
    item.Class = text;
    item.ParentId = text;
    item.ObjectId = text;
    item.Id = text;
    return item;
}

// Uses EXPECT rather than ASSERT, so one differing field does not hide the others. Channels,
// Bitrate and some other numbers that are also written to the file are not compared here; their
// written form is pinned in ExactFormAndEmptyList.
void expectSame(const CMediaItemExt& a, const CMediaItemExt& b)
{
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Artist, b.Artist);
    EXPECT_EQ(a.Album, b.Album);
    EXPECT_EQ(a.AlbumArtUrl, b.AlbumArtUrl);
    EXPECT_EQ(a.Url, b.Url);
    EXPECT_EQ(a.Duration, b.Duration);
    EXPECT_EQ(a.Class, b.Class);
    EXPECT_EQ(a.ParentId, b.ParentId);
    EXPECT_EQ(a.ObjectId, b.ObjectId);
    EXPECT_EQ(a.Id, b.Id);
    EXPECT_EQ(a.startTime, b.startTime);
    EXPECT_EQ(a.endTime, b.endTime);
    EXPECT_EQ(a.trackNo, b.trackNo);
    EXPECT_EQ(a.isCueTrack, b.isCueTrack);
    EXPECT_EQ(a.Length, b.Length);
    EXPECT_EQ(a.SampleRate, b.SampleRate);
}

// The test framework builds a new fixture object for each test, so dir_ and the path from file()
// are never shared between two tests.
class PlaylistXmlTest : public ::testing::Test {
protected:
    std::string file() const { return dir_.file("LastPlaylist.xml"); }
    ScratchDir dir_;
};

TEST_F(PlaylistXmlTest, HostileValuesRoundTrip)
{
    // Each value attacks a rule of XML. "]]>" would end a CDATA section early, and a parser turns
    // a bare "\r\n" into "\n". XML 1.0 forbids \x01 even as a character reference, so the file
    // must carry it in some encoded form that the loader undoes.
    const std::vector<std::string> values = {
        "plain", "a & b", "<tag>", "x]", "x]]", "]]>", "a]]>b<![CDATA[c", "</Name><Url>evil</Url>",
        "&amp; stays text", "quote \" and '", "line\r\nbreak\n", "\ttab", std::string("ctl\x01\x1f"),
        "  blanks  ", "日本語 🎵", std::string(20000, 'L'), "<?xml?>", "<!-- c -->"};
    CMediaItemList list;
    for (const std::string& v : values) {
        CMediaItemExt* item = new CMediaItemExt(sample(v));
        item->startTime = 1500;
        item->endTime = 9000;
        item->trackNo = 3;
        item->isCueTrack = 1;
        // Above the signed 32-bit limit of 2147483647 but within the unsigned one of 4294967295,
        // so a reader that went through a signed int would not give it back.
        item->Length = 4000000000u;
        item->SampleRate = 2822400;
        list.push_back(item);
    }
    ASSERT_EQ(savePlaylistXml(&list, file().c_str()), 0);
    CMediaItemList loaded;
    ASSERT_EQ(loadPlaylistXml(&loaded, file().c_str()), 0);
    // Stops the test here on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(loaded.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // Cut to 40 bytes so that a failure on the 20000-letter value does not flood the log.
        SCOPED_TRACE(values[i].substr(0, 40));
        expectSame(*list.ext(i), *loaded.ext(i));
    }
}

TEST_F(PlaylistXmlTest, ExactFormAndEmptyList)
{
    CMediaItemList empty;
    ASSERT_EQ(savePlaylistXml(&empty, file().c_str()), 0);
    EXPECT_EQ(ScratchDir::read(file()),
              "<?xml version='1.0' encoding='utf-8' ?><Playlist>\r\n</Playlist>\r\n");
    CMediaItemList loaded;
    // An empty list is a success with no items, unlike a zero-length file, which
    // DamagedOrForeignFilesAreRefused expects to give -1.
    EXPECT_EQ(loadPlaylistXml(&loaded, file().c_str()), 0);
    EXPECT_TRUE(loaded.empty());

    CMediaItemExt item;
    item.Name = "N";
    item.Url = "/u";
    item.Class = "audio.MusicFile";
    // Pins element order and both empty forms: Artist is self-closed, while ParentId, ObjectId and
    // Id keep an open and a close tag. Duration and duration are separate elements that differ
    // only in case, so names must be matched case-sensitively. The numbers are those of a newly
    // built item, such as endTime -1.
    EXPECT_EQ(playlistItemXml(item),
              "<item>\r\n<Name>N</Name><Artist/><Album/><AlbumArtUrl/><Url>/u</Url><Duration/>"
              "<Class>audio.MusicFile</Class><ParentId></ParentId><ObjectId></ObjectId>"
              "<SampleRate>44100</SampleRate><Channels>2</Channels><Bitrate>0</Bitrate>"
              "<Length>0</Length><childCount>0</childCount><isContainer>0</isContainer>"
              "<startTime>0</startTime><endTime>-1</endTime><bitsPerSample>16</bitsPerSample>"
              "<isCueTrack>0</isCueTrack><isIsoTrack>0</isIsoTrack><duration>0</duration>"
              "<trackNo>0</trackNo><Id></Id></item>\r\n");
}

TEST_F(PlaylistXmlTest, ReadsOlderFilesWithCdataAndMissingElements)
{
    dir_.write("LastPlaylist.xml",
               "<?xml version='1.0' encoding='utf-8' ?><Playlist>\r\n<item>\r\n"
               "<Name><![CDATA[A & <B>]]></Name><Url><![CDATA[/storage/x.flac]]></Url>"
               "<ObjectId>abc</ObjectId><trackNo>2</trackNo><Id></Id></item>\r\n"
               "<other><Name>any element name is an item</Name><Extra>ignored</Extra></other>\r\n"
               "</Playlist>\r\n");
    CMediaItemList loaded;
    ASSERT_EQ(loadPlaylistXml(&loaded, file().c_str()), 0);
    // The reader takes both children of the root as items, though the second is called other, and
    // skips the Extra element it does not know.
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.ext(0)->Name, "A & <B>");
    EXPECT_EQ(loaded.ext(0)->Url, "/storage/x.flac");
    EXPECT_EQ(loaded.ext(0)->ObjectId, "abc");
    EXPECT_TRUE(loaded.ext(0)->Id.empty());
    EXPECT_EQ(loaded.ext(0)->trackNo, 2);
    EXPECT_EQ(loaded.ext(0)->endTime, 0);  // missing numbers read as 0
    // A newly built item has 44100 here, so loading overwrites the constructor's value even when
    // the element is absent.
    EXPECT_EQ(loaded.ext(0)->SampleRate, 0);
    EXPECT_EQ(loaded.ext(1)->Name, "any element name is an item");
}

TEST_F(PlaylistXmlTest, DamagedOrForeignFilesAreRefused)
{
    CMediaItemList list;
    list.push_back(new CMediaItemExt(sample("keep")));
    ASSERT_EQ(savePlaylistXml(&list, file().c_str()), 0);
    const std::string whole = ScratchDir::read(file());
    // The lower-case root is well-formed XML, so only a case-sensitive check of the root name
    // refuses it. The last case gives its length explicitly because the leading zero byte would
    // otherwise end the string and merely repeat the empty case.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
        {"lower-case root", "<?xml version='1.0' ?><playlist></playlist>"},
        {"not xml", std::string("\x00\xff\xfe garbage", 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        dir_.write("bad.xml", c.second);
        CMediaItemList loaded;
        EXPECT_EQ(loadPlaylistXml(&loaded, dir_.file("bad.xml").c_str()), -1);
        EXPECT_TRUE(loaded.empty());
    }
    CMediaItemList loaded;
    EXPECT_EQ(loadPlaylistXml(&loaded, dir_.file("missing.xml").c_str()), -1);
}

TEST_F(PlaylistXmlTest, InvalidUtf8ItemIsLeftOut)
{
    CMediaItemList list;
    list.push_back(new CMediaItemExt(sample("first")));
    // \xC3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte.
    list.push_back(new CMediaItemExt(sample("bad \xC3(")));
    // The length of 10 keeps the zero byte and what follows; without it the text would be a valid
    // "nul" and the item would be kept.
    list.push_back(new CMediaItemExt(sample(std::string("nul\0inside", 10))));
    list.push_back(new CMediaItemExt(sample("last")));
    list.push_back(nullptr);
    // Saving still returns 0 although three of the five entries are dropped, so the return value
    // does not tell a caller about skipped items.
    ASSERT_EQ(savePlaylistXml(&list, file().c_str()), 0);
    CMediaItemList loaded;
    ASSERT_EQ(loadPlaylistXml(&loaded, file().c_str()), 0);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.ext(0)->Name, "first");
    EXPECT_EQ(loaded.ext(1)->Name, "last");

    // A file written elsewhere with such text is refused whole by the XML
    // parser: nothing is appended.
    dir_.write("foreign.xml", "<Playlist><item><Name>ok</Name></item><item><Name>\xFF\xFE</Name>"
                              "</item></Playlist>");
    CMediaItemList foreign;
    EXPECT_EQ(loadPlaylistXml(&foreign, dir_.file("foreign.xml").c_str()), -1);
    EXPECT_TRUE(foreign.empty());
}

TEST_F(PlaylistXmlTest, WriteErrorsAreReportedAndKeepTheOldFile)
{
    CMediaItemList list;
    list.push_back(new CMediaItemExt(sample("old")));
    ASSERT_EQ(savePlaylistXml(&list, file().c_str()), 0);
    const std::string before = ScratchDir::read(file());
    EXPECT_EQ(savePlaylistXml(&list, dir_.file("no/such/folder/x.xml").c_str()), -1);
    dir_.mkdirs("isdir.xml");
    EXPECT_EQ(savePlaylistXml(&list, dir_.file("isdir.xml").c_str()), -1);
    // Root is not bound by permission bits, so the read-only folder would not stop the save.
    if (::geteuid() != 0) {
        // Mode 0500 bars creating or renaming entries in the folder, but not writing to a file
        // already there. The expected -1 therefore relies on the save going through a new entry
        // instead of overwriting in place. The check after it must stay an EXPECT, so that the
        // folder's mode is put back even on failure.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0500), 0);
        EXPECT_EQ(savePlaylistXml(&list, file().c_str()), -1);
        ::chmod(dir_.path().c_str(), 0700);
    }
    EXPECT_EQ(ScratchDir::read(file()), before);
}

TEST_F(PlaylistXmlTest, EngineBufferAndTree)
{
    XMLParserEngin engine;
    // Parsing before a buffer is set is an error, not an empty tree.
    EXPECT_EQ(engine.parseBuffer(), -1);
    engine.setBuffer("<a x='1'><b>t</b></a>");
    ASSERT_EQ(engine.parseBuffer(), 0);
    EXPECT_STREQ(XMLParserEngin::name(engine.root()), "a");
    EXPECT_STREQ(XMLParserEngin::attribute(engine.root(), "x"), "1");
    std::string text;
    EXPECT_TRUE(XMLParserEngin::childText(engine.root(), "b", &text));
    EXPECT_EQ(text, "t");
    // The bool result tells a missing child from one whose text is empty.
    EXPECT_FALSE(XMLParserEngin::childText(engine.root(), "c", &text));
    // b holds plain text and no CDATA section, yet cdataText returns it.
    EXPECT_EQ(XMLParserEngin::cdataText(XMLParserEngin::findNode(engine.root(), "b")), "t");
    EXPECT_EQ(XMLParserEngin::cdataText(nullptr), "");
    // For a null node name gives a null pointer, whereas cdataText gives an empty string.
    EXPECT_EQ(XMLParserEngin::name(nullptr), nullptr);
    // A null node stands for the whole tree.
    EXPECT_EQ(engine.toString(nullptr), "<a x='1'><b>t</b></a>");
    // Success is 1 here, while savePlaylistXml and loadPlaylistXml return 0 for it.
    ASSERT_EQ(engine.saveFile(dir_.file("copy.xml").c_str()), 1);
    XMLParserEngin again;
    EXPECT_TRUE(again.loadFile(dir_.file("copy.xml").c_str()));
}

}  // namespace

// The empty playlist document: a declaration and an empty root that the
// reader accepts with no items; it replaces what the file held, and an
// unopenable path fails.
TEST_F(PlaylistXmlTest, EmptyDocumentIsReadableAndReplacesTheFile)
{
    const std::string path = dir_.file("Playlist.xml");
    // Far longer than the new document, so any old bytes left behind would show in the comparison.
    dir_.write("Playlist.xml", std::string(10000, 'x'));
    ASSERT_EQ(writeEmptyPlaylistXml(path.c_str()), 0);
    // Differs from what savePlaylistXml writes for an empty list in quotes, encoding case, line
    // ends and the self-closed root; the loader accepts both.
    EXPECT_EQ(ScratchDir::read(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Playlist/>\n");
    CMediaItemList loaded;
    EXPECT_EQ(loadPlaylistXml(&loaded, path.c_str()), 0);
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(writeEmptyPlaylistXml(dir_.file("missing/Playlist.xml").c_str()), -1);
}
