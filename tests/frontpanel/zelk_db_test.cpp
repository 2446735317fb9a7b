// The favourites kept in an M3U file: adding by path with and without a
// cached record, finding and removing by plain and "FILE:NAME" paths, the
// listing's start and fields, and the file surviving a new instance.
#include "MediaLibFixture.h"
#include "MediaLibraryMgr.h"
#include "ScratchDir.h"
#include "ZelkDB.h"

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

// Drives ZelkDB against a favourites file under the fixture's board folder, checking both what the
// calls return and what ends up in the file. A test either lets the store create the file by
// adding entries, or writes one by hand before constructing the store. Records put in the metadata
// cache beforehand supply titles, artists and start times; entries without a record must get by on
// their path. Stores live in inner scopes where a later step has to see only what reached the
// disk.
class ZelkDbTest : public MediaLibTest {
protected:
    // cache() needs the metadata cache and one test queries the favourites table, so the databases
    // are opened first; a failure here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(CMediaLibraryMgr::getInstance()->openDatabases(), 0); }

    // Caches a record for url, the way a listing of its folder would.
    void cache(const std::string& url, const std::string& title, int startMs = 0, int endMs = -1)
    {
        // Times are given in milliseconds, and an end of -1 means the record has no end.
        CMediaItemExt item;
        item.Url = url;
        item.Name = title;
        item.Artist = "Band";
        item.Album = "Album";
        item.duration = 245;
        item.SampleRate = 96000;
        item.bitsPerSample = 24;
        item.startTime = startMs;
        item.endTime = endMs;
        item.getId();
        // A failed ASSERT leaves only this helper; the calling test carries on without the record.
        ASSERT_EQ(CMediaLibraryMgr::getInstance()->metadataCache()->writeMediaItem(&item), 0);
    }
    std::string file() const { return board("/root/zelk/favorites.m3u8"); }
};

TEST_F(ZelkDbTest, PathsAreAddedFoundRemovedAndKeptInTheFile)
{
    cache("/storage/usb1/a.flac", "Song A");
    cache("/storage/usb1/b.flac", "Song B", 61000, 120000);
    {
        // The scope destroys this store before the file is read back, so the three entries found
        // later can only come from the disk.
        ZelkDB db;
        EXPECT_EQ(db.getCollectList(), nullptr) << "no file yet: no favourites";
        EXPECT_EQ(db.addPath(QStringLiteral("/storage/usb1/a.flac")), 0);
        EXPECT_EQ(db.addPath(QStringLiteral("/storage/usb1/b.flac")), 0);
        EXPECT_EQ(db.addPath(QStringLiteral("/storage/usb1/unknown.flac")), -1)
            << "a plain path without a record is not added";
        // Unlike the unknown plain path above, this address is accepted without a cached record.
        db.addFileToCollect(QStringLiteral("smb://nas/music/Live.flac"));
        EXPECT_EQ(db.count(), 3);
        EXPECT_TRUE(ScratchDir::exists(file())) << "every addition saves the file";
    }
    const std::string text = ScratchDir::read(file());
    // The file holds the start in milliseconds as a suffix of the path, while the listing gives
    // whole seconds: 61000 here becomes 61 below.
    EXPECT_NE(text.find("/storage/usb1/b.flac?start=61000"), std::string::npos) << text;
    EXPECT_NE(text.find("smb://nas/music/Live.flac"), std::string::npos) << text;

    ZelkDB again;
    ASSERT_EQ(again.count(), 3) << "a new store reads the saved file";
    // The caller owns the returned list, hence the unique_ptr.
    std::unique_ptr<QList<ListData>> list(again.getCollectList());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(0).title, QStringLiteral("Song A"));
    EXPECT_EQ(list->at(0).artist, QStringLiteral("Band"));
    EXPECT_EQ(list->at(0).url, QStringLiteral("/storage/usb1/a.flac"));
    EXPECT_EQ(list->at(0).start, 0);
    EXPECT_EQ(list->at(0).sampleRate, 96000);
    EXPECT_EQ(list->at(1).title, QStringLiteral("Song B"));
    EXPECT_EQ(list->at(1).start, 61) << "the entry's start, in seconds";
    EXPECT_EQ(list->at(1).end, 120);
    EXPECT_EQ(list->at(2).title, QStringLiteral("Live.flac")) << "no record: the last component";
    EXPECT_EQ(list->at(2).url, QStringLiteral("smb://nas/music/Live.flac"));
    EXPECT_EQ(list->at(2).end, -1);

    EXPECT_TRUE(again.isFileCollect(QStringLiteral("/storage/usb1/b.flac")))
        << "the start does not hide the file";
    // A folder does not count as a favourite because a file inside it is one.
    EXPECT_FALSE(again.isFileCollect(QStringLiteral("/storage/usb1")));
    EXPECT_TRUE(again.isFileCollect(QStringLiteral("smb://nas/music/Live.flac")));
    again.removeFileCollect(QStringLiteral("/storage/usb1/a.flac"));
    EXPECT_FALSE(again.isFileCollect(QStringLiteral("/storage/usb1/a.flac")));
    EXPECT_EQ(again.count(), 2);
    again.removeFileCollect(QStringLiteral("/storage/usb1/a.flac"));
    EXPECT_EQ(again.count(), 2) << "removing what is not there changes nothing";
    EXPECT_EQ(ScratchDir::read(file()).find("a.flac"), std::string::npos) << "removal saves";
}

TEST_F(ZelkDbTest, TrackPathsMatchByFileAndName)
{
    ZelkDB db;
    // No record was cached in this test, yet the addition succeeds: the "FILE:NAME" form does not
    // need one.
    ASSERT_EQ(db.addPath(QStringLiteral("/storage/usb1/album.cue:Track 02")), 0);
    EXPECT_TRUE(db.isFileCollect(QStringLiteral("/storage/usb1/album.cue:Track 02")));
    EXPECT_TRUE(db.isFileCollect(QStringLiteral("/storage/usb1/album.cue:")))
        << "an empty name matches any track of the file";
    EXPECT_FALSE(db.isFileCollect(QStringLiteral("/storage/usb1/album.cue:Track 03")));
    // The name alone is not enough: the same track name under another file path must not match.
    EXPECT_FALSE(db.isFileCollect(QStringLiteral("/storage/usb2/album.cue:Track 02")));
    db.removeFileCollect(QStringLiteral("/storage/usb1/album.cue:Track 02"));
    EXPECT_EQ(db.count(), 0);
    // A list emptied by removal gives null, just as a file that was never written does.
    EXPECT_EQ(db.getCollectList(), nullptr);
}

TEST_F(ZelkDbTest, EntryOperationsBelongToTheTable)
{
    ZelkDB db;
    ListData entry;
    entry.id = QStringLiteral("0123456789abcdef0123456789abcdef");
    entry.url = QStringLiteral("/storage/usb1/a.flac");
    // The entry calls report success without storing anything, so 0 here does not mean that the
    // entry is now a favourite.
    EXPECT_EQ(db.addFileToCollectExt(&entry), 0);
    EXPECT_FALSE(db.isSongCollectExt(&entry));
    EXPECT_EQ(db.removecollectExt(&entry), 0);
    EXPECT_EQ(db.count(), 0) << "nothing reaches the file";
    EXPECT_EQ(CMediaLibraryMgr::getInstance()->collectList()->isExist(entry.id.toStdString()), 0)
        << "nor the favourites table";
}

TEST_F(ZelkDbTest, HostileFileIsReadAndAnUnwritableFolderFailsTheAddition)
{
    // The literal is split after \xAF because a hex escape takes every hex digit that follows, and
    // "bad" consists of nothing else.
    board_.write("root/zelk/favorites.m3u8",
                 "#EXTM3U\n#EXTINF:abc,\n\xC0\xAF" "bad\n#EXTINF:12,Band - Fine\n/storage/usb1/fine.flac?start=-5\n"
                 "\n\n?start=\n");
    {
        ZelkDB db;
        std::unique_ptr<QList<ListData>> list(db.getCollectList());
        ASSERT_TRUE(list);
        bool sawFine = false;
        // Only the well-formed entry has to appear. Broken ones may be kept or dropped, but no
        // start may be negative, not even for "?start=-5".
        for (const ListData& e : *list) {
            EXPECT_GE(e.start, 0);
            if (e.url == QStringLiteral("/storage/usb1/fine.flac")) {
                sawFine = true;
                EXPECT_EQ(e.title, QStringLiteral("Fine"));
                EXPECT_EQ(e.duration, 12);
            }
        }
        EXPECT_TRUE(sawFine);
    }
    // The data folder replaced by a file: saving cannot succeed.
    ScratchDir other;
    other.write("root/zelk", "not a folder");
    // The root is switched before the store is constructed, and being declared after the folder it
    // is restored before that folder goes.
    ScopedEnv root("BOARD_ROOT", other.path());
    ZelkDB db;
    EXPECT_EQ(db.addPath(QStringLiteral("smb://nas/x.flac")), -1);
}

TEST_F(ZelkDbTest, AnAddressKeepsItsOwnQueryBesideTheStart)
{
    // Only a "?start=" suffix is split off: "show?id=8?start=4000" gives the address "show?id=8"
    // and a start of 4000 / 1000 = 4 seconds, while "live?id=7&fmt=flac" stays whole.
    board_.write("root/zelk/favorites.m3u8",
                 "#EXTM3U\nhttp://radio/live?id=7&fmt=flac\nhttp://radio/show?id=8?start=4000\n");
    ZelkDB db;
    std::unique_ptr<QList<ListData>> list(db.getCollectList());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0).url, QStringLiteral("http://radio/live?id=7&fmt=flac"));
    EXPECT_EQ(list->at(0).start, 0);
    EXPECT_EQ(list->at(1).url, QStringLiteral("http://radio/show?id=8"));
    EXPECT_EQ(list->at(1).start, 4);
    EXPECT_TRUE(db.isFileCollect(QStringLiteral("http://radio/live?id=7&fmt=flac")));
}

TEST_F(ZelkDbTest, OnlyAChangeWritesTheFileAndAnUnreadableOneIsLeftAlone)
{
    // A folder where the file should be cannot be read as a list; nothing
    // may replace it, and a regular file that is read stays as it was too.
    board_.mkdirs("root/zelk/favorites.m3u8");
    {
        ZelkDB db;
        EXPECT_EQ(db.count(), 0);
        EXPECT_EQ(db.addPath(QStringLiteral("smb://nas/x.flac")), -1);
    }
    // The failed addition must not have put a regular file in the folder's place.
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Looking at the favourites writes nothing: the file keeps its own bytes.
    ScratchDir other;
    // The hand-written comment line is no entry, so a rewrite from the entries alone would show up
    // as a difference.
    const std::string text = "#EXTM3U\n# kept by hand\n/storage/usb1/a.flac\n";
    other.write("root/zelk/favorites.m3u8", text);
    ScopedEnv root("BOARD_ROOT", other.path());
    {
        ZelkDB db;
        std::unique_ptr<QList<ListData>> list(db.getCollectList());
        EXPECT_TRUE(list);
        EXPECT_TRUE(db.isFileCollect(QStringLiteral("/storage/usb1/a.flac")));
    }
    // Compared after the store is destroyed, so a write from its destructor would be caught too.
    EXPECT_EQ(ScratchDir::read(other.path() + "/root/zelk/favorites.m3u8"), text);
}

}  // namespace
