// Metadata tables and the library manager's recent list, favourites and
// database removal, on real SQLite files in a scratch board root.
#include "MediaLibFixture.h"
#include "MediaLibraryMgr.h"
#include "MetadataDb.h"
#include "SqlConnection.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Exercises a metadata table against real SQLite files, first through CMetadataDb alone and then
// through the library manager that hands out three such tables. track(n) gives each number its own
// Url and Name, so a test can rebuild an item later and ask getId() for the key of its row. Tests
// write rows singly or through fill(), then compare counts, keys and the order that readAll()
// returns. The manager's databases must be opened before its tables are used; the last two tests
// plant unusable files first and open afterwards.
CMediaItemExt track(int n)
{
    CMediaItemExt item;
    item.Url = "/storage/USB1/" + std::to_string(n) + ".flac";
    item.Name = "Song " + std::to_string(n);
    item.duration = 245;
    return item;
}

// Urls of a table's rows, oldest first.
std::vector<std::string> urls(CMetadataDb& table)
{
    CMediaItemList list;
    // The second argument picks the order: 0 gives oldest first, 1 gives newest first.
    table.readAll(&list, 0);
    std::vector<std::string> out;
    for (const CMediaItem* item : list) out.push_back(item->Url);
    return out;
}

class MetadataDbTest : public MediaLibTest {
protected:
    void SetUp() override
    {
        table_ = std::make_unique<CMetadataDb>(QString::fromStdString(board("/root/zelk/t.db")),
                                               QStringLiteral("tblRecentList"));
        ASSERT_EQ(table_->init(), 0);
    }
    // Fills the table with n rows in one transaction.
    void fill(int n)
    {
        // Must be the connection the table itself writes through; otherwise the inserts would fall
        // outside this transaction and each would be committed on its own.
        QSqlDatabase db = table_->database();
        ASSERT_TRUE(db.transaction());
        for (int i = 0; i < n; ++i) {
            CMediaItemExt item = track(i);
            ASSERT_EQ(table_->writeMediaItem(&item), 0);
        }
        ASSERT_TRUE(db.commit());
    }
    std::unique_ptr<CMetadataDb> table_;
};

TEST_F(MetadataDbTest, RowRoundTripAndDuplicateInsert)
{
    CMediaItemExt item = track(1);
    item.Album = "Albüm";
    item.isCueTrack = 1;
    item.trackNo = 3;
    item.startTime = 1000;
    item.endTime = 5000;
    item.Class = itemclass::kCueTrack;
    item.SampleRate = 96000;
    // Larger than 2147483647, the top of a signed 32-bit integer, so the round trip also covers
    // lengths that need the unsigned range.
    item.Length = 4000000000u;
    ASSERT_EQ(table_->writeMediaItem(&item), 0);
    const std::string key = item.Id;

    // Same Url, cue flag and track number but another Name: the key comes out equal, so the insert
    // is refused with -1 and the stored name must stay "Song 1".
    CMediaItemExt again = track(1);
    again.isCueTrack = 1;
    again.trackNo = 3;
    again.Name = "changed";
    EXPECT_EQ(table_->writeMediaItem(&again), -1);

    CMediaItemExt read;
    ASSERT_EQ(table_->readMediaItem(key, &read), 0);
    EXPECT_EQ(read.Name, "Song 1");
    EXPECT_EQ(read.Album, "Albüm");
    EXPECT_EQ(read.duration, 245);
    EXPECT_EQ(read.Duration, "245");
    EXPECT_EQ(read.trackNo, 3);
    EXPECT_EQ(read.isCueTrack, 1);
    EXPECT_EQ(read.startTime, 1000);
    EXPECT_EQ(read.endTime, 5000);
    EXPECT_EQ(read.SampleRate, 96000);
    EXPECT_EQ(read.Length, 4000000000u);
    EXPECT_EQ(read.Id, key);
    EXPECT_EQ(read.ObjectId, key);
    EXPECT_EQ(table_->readMediaItem("missing", &read), -1);
    EXPECT_EQ(table_->count(), 1);
    EXPECT_EQ(table_->isExist(key), 1);
}

TEST_F(MetadataDbTest, HostileTextIsStoredAsData)
{
    CMediaItemExt item = track(1);
    // Spliced into the statement text, the quote and bracket would end the insert early and run
    // the DROP. Bound as a value, the name is just characters and must come back unchanged.
    item.Name = "x'); DROP TABLE tblRecentList; --";
    item.Url = "/storage/USB1/it's \"quoted\".flac";
    ASSERT_EQ(table_->writeMediaItem(&item), 0);
    EXPECT_EQ(table_->isExist(item.Id), 1);
    EXPECT_EQ(table_->isExist("' OR '1'='1"), 0);
    CMediaItemExt read;
    ASSERT_EQ(table_->readMediaItem(item.Id, &read), 0);
    EXPECT_EQ(read.Name, item.Name);
    EXPECT_EQ(read.Url, item.Url);

    // A table name cannot be bound as a parameter, so a name like this must be turned down by
    // init() and by the writes, with the real table in the same file unaffected.
    CMetadataDb bad(QString::fromStdString(board("/root/zelk/t.db")),
                    QStringLiteral("t; DROP TABLE x"));
    EXPECT_EQ(bad.init(), -1);
    CMediaItemExt other = track(2);
    EXPECT_EQ(bad.writeMediaItem(&other), -1);
    EXPECT_EQ(table_->count(), 1);
}

TEST_F(MetadataDbTest, NewestFirstAndReinsertedRowBecomesNewest)
{
    fill(3);
    // Rows start in the order 0, 1, 2. Removing 0 and writing it again makes its insertion the
    // latest, so newest first reads 0, 2, 1.
    CMediaItemExt first = track(0);
    ASSERT_EQ(table_->remove(first.getId()), 0);
    ASSERT_EQ(table_->writeMediaItem(&first), 0);
    CMediaItemList list;
    ASSERT_EQ(table_->readAll(&list, 1), 3);
    EXPECT_EQ(list[0]->Url, "/storage/USB1/0.flac");
    EXPECT_EQ(list[1]->Url, "/storage/USB1/2.flac");
    EXPECT_EQ(list[2]->Url, "/storage/USB1/1.flac");
}

TEST_F(MetadataDbTest, TrimDeletesTheOldestRows)
{
    // The limit is 1000 rows and a trim leaves 900. 999 rows are below it and all stay; 1000 reach
    // it, so rows 0 to 99 go; with 1005 the first 105 go and row 105 is the oldest left.
    struct Case {
        int rows, left, firstKept;
    } cases[] = {{999, 999, 0}, {1000, 900, 100}, {1005, 900, 105}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        table_->deleteAll();
        table_->setMaxCount(1000);
        fill(c.rows);
        // Shuffle the physical order: the oldest rows must still be the ones to go.
        CMediaItemExt moved = track(c.rows - 1);
        ASSERT_EQ(table_->remove(moved.getId()), 0);
        ASSERT_EQ(table_->writeMediaItem(&moved), 0);
        table_->autoCleanCache();
        std::vector<std::string> kept = urls(*table_);
        ASSERT_EQ(static_cast<int>(kept.size()), c.left);
        // Both sides of the cut are checked: for 1005 rows, 105 must exist and 104 must be gone.
        // When nothing is trimmed there is no row before the first.
        CMediaItemExt oldest = track(c.firstKept);
        EXPECT_EQ(table_->isExist(oldest.getId()), 1);
        if (c.firstKept > 0) {
            CMediaItemExt gone = track(c.firstKept - 1);
            EXPECT_EQ(table_->isExist(gone.getId()), 0);
        }
        EXPECT_EQ(table_->isExist(moved.Id), 1);
    }
}

TEST_F(MetadataDbTest, NestedTransactionsRollBackOnlyTheirOwnWork)
{
    // SQLite refuses a second BEGIN inside an open transaction, so the inner scopes must be
    // undoable on their own within the outer one. Row 2 is dropped, row 3 is kept, and neither
    // outcome disturbs row 1.
    QSqlDatabase db = table_->database();
    {
        ScopedTransaction outer(db);
        CMediaItemExt a = track(1);
        ASSERT_EQ(table_->writeMediaItem(&a), 0);
        {
            ScopedTransaction inner(db);
            CMediaItemExt b = track(2);
            ASSERT_EQ(table_->writeMediaItem(&b), 0);
        }  // not committed: b goes
        {
            ScopedTransaction inner(db);
            CMediaItemExt c = track(3);
            ASSERT_EQ(table_->writeMediaItem(&c), 0);
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_TRUE(outer.commit());
    }
    EXPECT_EQ(urls(*table_), (std::vector<std::string>{"/storage/USB1/1.flac", "/storage/USB1/3.flac"}));
    {
        // Leaves scope without commit(), so its destructor undoes the deletion and both rows are
        // back.
        ScopedTransaction dropped(db);
        table_->deleteAll();
    }
    EXPECT_EQ(table_->count(), 2);
}

TEST_F(MetadataDbTest, ReadsManyKeysAtOnce)
{
    fill(1200);
    std::vector<std::string> keys;
    // Even numbers from 0 to 1298 make 650 keys, but only rows 0 to 1199 exist. The 600 keys up to
    // 1198 are found, and the 50 beyond are left out without making the call fail.
    for (int i = 0; i < 1300; i += 2) keys.push_back(track(i).getId());
    std::unordered_map<std::string, CMediaItemExt> found;
    EXPECT_EQ(table_->readMediaItems(keys, &found), 600);
    ASSERT_EQ(found.size(), 600u);
    EXPECT_EQ(found[track(1198).getId()].Name, "Song 1198");
    // count() is used because operator[] would insert an empty entry for a missing key.
    EXPECT_EQ(found.count(track(1).getId()), 0u);
}

// Many rows through one statement: each is written as a single insert would
// be, and a duplicate key fails alone.
TEST_F(MetadataDbTest, WritesManyItemsThroughOneStatement)
{
    fill(1);
    std::vector<CMediaItemExt> items;
    // Item 0 collides with the row already in the table and the second 5 with the first one of the
    // same batch, which gives two rows written and the flags false, true, false, true.
    for (int i : {5, 0, 6, 5}) items.push_back(track(i));
    std::vector<bool> failed;
    QSqlDatabase db = table_->database();
    ASSERT_TRUE(db.transaction());
    EXPECT_EQ(table_->writeMediaItems(&items, &failed), 2);
    ASSERT_TRUE(db.commit());
    EXPECT_EQ(failed, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(urls(*table_), (std::vector<std::string>{track(0).Url, track(5).Url, track(6).Url}));
    CMediaItemExt back;
    ASSERT_EQ(table_->readMediaItem(track(6).getId(), &back), 0);
    EXPECT_EQ(back.Name, "Song 6");
    EXPECT_EQ(back.duration, 245);
    EXPECT_EQ(items[2].ObjectId, track(6).getId());

    CMetadataDb unnamed(QString::fromStdString(board("/root/zelk/t.db")), QStringLiteral("t; DROP TABLE x"));
    EXPECT_EQ(unnamed.writeMediaItems(&items, &failed), -1);
}

TEST_F(MetadataDbTest, UpdateAudioFormatOnlyTouchesExistingRows)
{
    CMediaItemExt item = track(1);
    ASSERT_EQ(table_->writeMediaItem(&item), 0);
    item.SampleRate = 192000;
    item.bitsPerSample = 24;
    table_->updateAudioFormat(&item);
    // No row has this key, so the update must change nothing and must not insert one; the count
    // stays 1.
    CMediaItemExt absent = track(2);
    table_->updateAudioFormat(&absent);
    CMediaItemExt read;
    ASSERT_EQ(table_->readMediaItem(item.Id, &read), 0);
    EXPECT_EQ(read.SampleRate, 192000);
    EXPECT_EQ(read.bitsPerSample, 24);
    EXPECT_EQ(table_->count(), 1);
}

TEST_F(MetadataDbTest, InitTwiceAndOnExistingFileCreatesNothing)
{
    EXPECT_EQ(table_->init(), 0);
    CMediaItemExt item = track(1);
    ASSERT_EQ(table_->writeMediaItem(&item), 0);
    CMetadataDb second(table_->dbPath(), QStringLiteral("tblRecentList"));
    EXPECT_EQ(second.init(), 0);
    EXPECT_EQ(second.count(), 1);
}

TEST_F(MetadataDbTest, UnopenableDatabaseFailsEveryStatement)
{
    CMetadataDb table(QString::fromStdString(board("/no/such/dir/x.db")), QStringLiteral("tblX"));
    EXPECT_EQ(table.init(), 0);  // retried on the next call
    CMediaItemExt item = track(1);
    EXPECT_EQ(table.writeMediaItem(&item), -1);
    EXPECT_EQ(table.readMediaItem(item.Id, &item), -1);
    CMediaItemList list;
    EXPECT_EQ(table.readAll(&list, 1), -1);
    // count() and isExist() answer 0 as they would for an empty table, while reads, writes and
    // removals report -1.
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.isExist(item.Id), 0);
    EXPECT_EQ(table.remove(item.Id), -1);
}

TEST_F(MetadataDbTest, SecondThreadUsesItsOwnConnection)
{
    CMediaItemExt item = track(1);
    ASSERT_EQ(table_->writeMediaItem(&item), 0);
    const QString mine = table_->database().connectionName();
    std::atomic<int> found{-1};
    QString theirs;
    // Qt allows a connection to be used only in the thread that created it, so the same table
    // object must hand the worker a different one. After join() the worker's values can be read
    // here.
    std::thread worker([&] {
        CMediaItemExt read;
        found = table_->readMediaItem(item.Id, &read);
        read.SampleRate = 48000;
        read.bitsPerSample = 24;
        table_->updateAudioFormat(&read);
        theirs = table_->database().connectionName();
    });
    worker.join();
    EXPECT_EQ(found.load(), 0);
    EXPECT_NE(mine, theirs);
    CMediaItemExt read;
    ASSERT_EQ(table_->readMediaItem(item.Id, &read), 0);
    EXPECT_EQ(read.SampleRate, 48000);

    // Threads started one after the other may get the same thread id; each
    // still gets a working connection of its own.
    for (int i = 0; i < 3; ++i) {
        std::thread again([&] { EXPECT_EQ(table_->count(), 1); });
        again.join();
    }
}

TEST_F(MetadataDbTest, SameFileNameInAnotherFolderGetsItsOwnConnection)
{
    ScratchDir other;
    // The file name and the table name equal the fixture's and only the folder differs. If
    // connections were told apart by file name alone, the rows from fill(2) would show up here as
    // well.
    CMetadataDb elsewhere(QString::fromStdString(other.file("t.db")), QStringLiteral("tblRecentList"));
    ASSERT_EQ(elsewhere.init(), 0);
    EXPECT_EQ(elsewhere.count(), 0);
    fill(2);
    EXPECT_EQ(table_->count(), 2);
    EXPECT_EQ(elsewhere.count(), 0);
}

class LibraryMgrTest : public MediaLibTest {
protected:
    void SetUp() override
    {
        mgr_ = CMediaLibraryMgr::getInstance();
        ASSERT_EQ(mgr_->openDatabases(), 0);
    }
    CMediaLibraryMgr* mgr_ = nullptr;
};

TEST_F(LibraryMgrTest, OpensTheThreeTablesOnce)
{
    CMetadataDb* recent = mgr_->recentList();
    ASSERT_TRUE(mgr_->metadataCache() && recent && mgr_->collectList());
    // A repeated open must report success and keep the table objects, so pointers obtained earlier
    // stay valid.
    EXPECT_EQ(mgr_->openDatabases(), 0);
    EXPECT_EQ(mgr_->recentList(), recent);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(board("/root/zelk/MetadataCache.db"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(board("/root/zelk/RecentList.db"))));
}

TEST_F(LibraryMgrTest, ReplayMovesToTheTopAndFullListIsTrimmedFirst)
{
    CMetadataDb* recent = mgr_->recentList();
    for (int i = 0; i < 3; ++i) {
        CMediaItemExt item = track(i);
        ASSERT_EQ(mgr_->addToRecent(&item), 0);
    }
    // Adding an item that is already listed moves its row to the top instead of adding a fourth.
    CMediaItemExt replay = track(0);
    ASSERT_EQ(mgr_->addToRecent(&replay), 0);
    CMediaItemList list;
    ASSERT_EQ(recent->readAll(&list, 1), 3);
    EXPECT_EQ(list[0]->Url, "/storage/USB1/0.flac");

    recent->deleteAll();
    QSqlDatabase db = recent->database();
    ASSERT_TRUE(db.transaction());
    for (int i = 0; i < 1000; ++i) {
        CMediaItemExt item = track(i);
        ASSERT_EQ(recent->writeMediaItem(&item), 0);
    }
    ASSERT_TRUE(db.commit());
    CMediaItemExt fresh = track(5000);
    ASSERT_EQ(mgr_->addToRecent(&fresh), 0);
    // Trimming comes before the insert: 1000 rows are cut to 900 and the new one makes 901. The
    // other way round would end at 900.
    EXPECT_EQ(recent->count(), 901);
    CMediaItemExt oldest = track(0);
    EXPECT_EQ(recent->isExist(oldest.getId()), 0);
}

TEST_F(LibraryMgrTest, DuplicateFavouriteIsRefused)
{
    CMediaItemExt item = track(1);
    EXPECT_EQ(mgr_->addToCollect(&item), 0);
    CMediaItemExt again = track(1);
    // Unlike the recent list, favourites refuse a second copy with -1 and leave the first in
    // place.
    EXPECT_EQ(mgr_->addToCollect(&again), -1);
    EXPECT_EQ(mgr_->collectList()->count(), 1);
    // The recent list shares the file, not the rows.
    EXPECT_EQ(mgr_->recentList()->count(), 0);
}

TEST_F(LibraryMgrTest, CleanCachesEmptiesTablesThatStayUsable)
{
    CMediaItemExt a = track(1), b = track(2), c = track(3);
    ASSERT_EQ(mgr_->addToRecent(&a), 0);
    ASSERT_EQ(mgr_->addToCollect(&b), 0);
    ASSERT_EQ(mgr_->metadataCache()->writeMediaItem(&c), 0);
    mgr_->cleanCaches();
    EXPECT_EQ(mgr_->recentList()->count(), 0);
    EXPECT_EQ(mgr_->collectList()->count(), 0);
    EXPECT_EQ(mgr_->metadataCache()->count(), 0);
    CMediaItemExt d = track(4);
    EXPECT_EQ(mgr_->addToRecent(&d), 0);
    EXPECT_EQ(mgr_->recentList()->count(), 1);
}

TEST_F(LibraryMgrTest, RemoveDatabasesDeletesFilesAndJournalsButNotTheCache)
{
    CMediaItemExt a = track(1);
    ASSERT_EQ(mgr_->addToRecent(&a), 0);
    // This file and the journal below are planted by hand, to show that removal takes them along
    // with the database the manager has open.
    board_.write("root/zelk/MetadataDb.db", "old");
    board_.write("root/zelk/RecentList.db-journal", "leftover");
    // A name a shell would have expanded stays untouched.
    board_.write("root/zelk/RecentList.db x", "keep");
    mgr_->removeDatabases();
    EXPECT_FALSE(ScratchDir::exists(board("/root/zelk/RecentList.db")));
    EXPECT_FALSE(ScratchDir::exists(board("/root/zelk/RecentList.db-journal")));
    EXPECT_FALSE(ScratchDir::exists(board("/root/zelk/MetadataDb.db")));
    EXPECT_TRUE(ScratchDir::exists(board("/root/zelk/MetadataCache.db")));
    EXPECT_TRUE(ScratchDir::exists(board("/root/zelk/RecentList.db x")));
}

TEST_F(MediaLibTest, DamagedDatabaseFileIsMovedAsideAndStartedAfresh)
{
    // Planted before openDatabases(), so the base fixture is used here. A SQLite file begins with
    // a fixed header text; this one does not, while the next has only that text and ends far short
    // of the 100-byte header.
    board_.write("root/zelk/MetadataCache.db", std::string(8192, 'G'));
    board_.write("root/zelk/RecentList.db", "SQLite format 3");
    CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
    EXPECT_EQ(mgr->openDatabases(), 0);
    CMediaItemExt a = track(1), b = track(2);
    EXPECT_EQ(mgr->metadataCache()->writeMediaItem(&a), 0);
    EXPECT_EQ(mgr->addToCollect(&b), 0);
    // The damaged bytes are kept under a new name rather than deleted.
    EXPECT_EQ(ScratchDir::read(board("/root/zelk/MetadataCache.db.corrupt")), std::string(8192, 'G'));
    EXPECT_TRUE(ScratchDir::exists(board("/root/zelk/RecentList.db.corrupt")));
}

TEST_F(MediaLibTest, UnopenableDatabaseFilesStillMakeTheTables)
{
    // A folder where the file should be: SQLite cannot open it, whoever runs.
    board_.mkdirs("root/zelk/MetadataCache.db");
    board_.mkdirs("root/zelk/RecentList.db");
    CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
    // The open reports success and the table objects exist even so; the failure only surfaces as
    // -1 from the single operations.
    EXPECT_EQ(mgr->openDatabases(), 0);
    ASSERT_TRUE(mgr->recentList() && mgr->collectList() && mgr->metadataCache());
    CMediaItemExt item = track(1);
    EXPECT_EQ(mgr->addToCollect(&item), -1);
    EXPECT_EQ(mgr->addToRecent(&item), -1);
    EXPECT_EQ(mgr->metadataCache()->readMediaItem(item.getId(), &item), -1);
}

}  // namespace
