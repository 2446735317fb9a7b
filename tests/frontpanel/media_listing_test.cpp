// Directory listing over a storage tree built under the board root: the
// scan order, tags and the cache, CUE and disc-image tracks, ".cdda" files,
// and the screens' facade over it.
#include "AudioFixtures.h"
#include "IsoTrackInfo.h"
#include "MediaDb.h"
#include "MediaLibFixture.h"
#include "MediaLibraryMgr.h"
#include "StoragePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds one tree that every test here lists. The expected results count on it exactly: scanning
// usb1 gives 18 entries and listing it gives 15 items. A file added in SetUp() therefore changes
// several expected lists, so extra files belong in the test that needs them.
class ListingTest : public MediaLibTest {
protected:
    void SetUp() override
    {
        mgr_ = CMediaLibraryMgr::getInstance();
        // Listing reads and fills the metadata cache, so the databases are opened before any test
        // body runs.
        ASSERT_EQ(mgr_->openDatabases(), 0);
        usb_ = board_.mkdirs("storage/usb1");
        for (const char* name : {"1", "2", "10", "a name", "b name"}) tagged(name);
        fixtures::writeWav(usb_ + "/untagged.wav", fixtures::pcm(44100, 2, 16, 441));
        // The leading dot keeps this file out of both the scan and the listing.
        fixtures::writeWav(usb_ + "/.hidden.wav", fixtures::pcm(44100, 2, 16, 441));
        fixtures::writeWav(usb_ + "/album.wav", fixtures::pcm(44100, 2, 16, 4410));
        fixtures::writeWav(usb_ + "/b.wav", fixtures::pcm(44100, 2, 16, 4410));
        // INDEX times are minutes:seconds:frames, so track 2 starts at 2 s. That start is also the
        // end of track 1, while track 2, the last one, has no end (-1).
        board_.write("storage/usb1/album.cue",
                     "TITLE \"Album\"\nPERFORMER \"Band\"\nFILE \"album.wav\" WAVE\n"
                     "TRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
                     "TRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:02:00\n");
        board_.write("storage/usb1/b.cue", "FILE \"b.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"B One\"\n"
                                           "INDEX 01 00:00:00\n");
        // These two files really exist, so when escape.cue's tracks are absent from a listing, a
        // missing file is not the reason.
        fixtures::writeWav(board_.mkdirs("storage/usb2") + "/secret.wav", fixtures::pcm(44100, 2, 16, 441));
        fixtures::writeWav(board("/root/zelk/private.wav"), fixtures::pcm(44100, 2, 16, 441));
        // Four references that must give no track: a relative path into another storage folder, a
        // relative path out of the storage tree, an absolute path out of it, and a file that does
        // not exist.
        board_.write("storage/usb1/escape.cue",
                     "FILE \"../usb2/secret.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                     "FILE \"../../root/zelk/private.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                     "FILE \"" + board("/root/zelk/private.wav") + "\" WAVE\nTRACK 03 AUDIO\n"
                     "INDEX 01 00:00:00\nFILE \"gone.wav\" WAVE\nTRACK 04 AUDIO\nINDEX 01 00:00:00\n");
        // Each row starts with start and length in seconds. The titles cover a "2CH - " prefix,
        // which is dropped in the listing, and an empty title, which becomes "Track 02" from the
        // track's position.
        writeIsoImage(usb_ + "/disc.iso", 2822400,
                      {{0, 300, "2CH - Allegro", "Sonatas", "Pianist"},
                       {300, 200, "", "Sonatas", "Pianist"},
                       {500, 100, "Third", "Sonatas", "Pianist"}});
        board_.write("storage/usb1/notes.txt", "not music");
        board_.mkdirs("storage/usb1/sub");
        board_.mkdirs("outside");
        // Three kinds of link: one to a folder inside the storage tree, one leading out of it, and
        // one to nothing. The scan returns all three, but the listing keeps only link-in.
        ASSERT_EQ(symlink("sub", (usb_ + "/link-in").c_str()), 0);
        ASSERT_EQ(symlink(board_.file("outside").c_str(), (usb_ + "/link-out").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (usb_ + "/link-dangling").c_str()), 0);
        // Mode 0 gives a folder without any permissions. It must still show up as an entry of its
        // parent.
        ASSERT_EQ(mkdir((usb_ + "/locked").c_str(), 0), 0);
    }

    // Writes a small WAV with a title and artist tag. Calling it again with the same name
    // overwrites the file, which the cache test uses to change a title on disk.
    void tagged(const std::string& name, const std::string& title = "")
    {
        fixtures::writeWav(usb_ + "/" + name + ".wav", fixtures::pcm(44100, 2, 16, 4410),
                           {{"INAM", title.empty() ? "T " + name : title}, {"IART", "Art"}});
    }

    std::vector<std::string> names(const CMediaItemList& list)
    {
        std::vector<std::string> out;
        for (const CMediaItem* item : list) out.push_back(item->Name);
        return out;
    }

    // The shared instance from getInstance(); the fixture does not own it.
    CMediaLibraryMgr* mgr_ = nullptr;
    // Full path of the tree on the host. Tests also pass "/storage/usb1", which the manager
    // resolves to the same folder.
    std::string usb_;
};

TEST_F(ListingTest, ScanOrderPutsCueSheetsFirstAndNumbersByValue)
{
    std::vector<std::string> paths;
    ASSERT_EQ(CMediaLibraryMgr::scanDirectory(usb_.c_str(), &paths), 0);
    std::vector<std::string> rel;
    for (const std::string& p : paths) rel.push_back(p.substr(usb_.size() + 1));
    // Cue sheets come first, in descending name order; everything else ascends, with 2 before 10
    // because leading numbers compare by value. The scan does not judge what an entry is:
    // notes.txt and the dangling link are still here and drop out only in the listing.
    const std::vector<std::string> expected = {
        "escape.cue", "b.cue", "album.cue", "1.wav", "2.wav", "10.wav", "a name.wav",
        "album.wav", "b name.wav", "b.wav", "disc.iso", "link-dangling", "link-in", "link-out",
        "locked", "notes.txt", "sub", "untagged.wav"};
    EXPECT_EQ(rel, expected);
    std::vector<std::string> none;
    EXPECT_EQ(CMediaLibraryMgr::scanDirectory(board("/storage/nothing").c_str(), &none), -1);
    EXPECT_TRUE(none.empty());
}

TEST_F(ListingTest, UnsortedVariantsKeepTheFileSystemOrderWithCueSheetsInFront)
{
    std::vector<std::string> sorted, unsorted;
    ASSERT_EQ(CMediaLibraryMgr::scanDirectory(usb_.c_str(), &sorted), 0);
    ASSERT_EQ(CMediaLibraryMgr::collectEntries(usb_.c_str(), &unsorted), 0);
    // This must be an ASSERT: is_permutation with three iterators reads as many elements from the
    // second range as the first one holds, so a shorter second list would be read past its end.
    ASSERT_EQ(unsorted.size(), sorted.size()) << "the same entries, hidden ones left out";
    EXPECT_TRUE(std::is_permutation(unsorted.begin(), unsorted.end(), sorted.begin()));
    // The tree has three cue sheets. Only their place in front is checked, since their order among
    // themselves depends on the file system.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(storage::HasExtension(unsorted[i], ".cue")) << unsorted[i];
    std::vector<std::string> none;
    EXPECT_EQ(CMediaLibraryMgr::collectEntries(board("/storage/nothing").c_str(), &none), -1);
    EXPECT_TRUE(none.empty());

    CMediaItemList list;
    ASSERT_EQ(mgr_->listUnsorted("/storage/usb1", &list), 0);
    std::vector<std::string> got = names(list), want = {
        "B One", "One", "Two", "T 1", "T 2", "T 10", "T a name", "T b name",
        "Allegro", "Track 02", "Third", "link-in", "locked", "sub", "untagged"};
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::is_permutation(got.begin(), got.end(), want.begin()))
        << "the same items as the sorted listing, CUE audio only as its tracks";

    // "Empty" means without visible entries: a folder holding only a dot file counts, and so does
    // one that does not exist.
    EXPECT_FALSE(CMediaLibraryMgr::isEmptyDirectory(usb_.c_str()));
    board_.mkdirs("storage/usb1/hidden-only");
    board_.write("storage/usb1/hidden-only/.DS_Store", "x");
    EXPECT_TRUE(CMediaLibraryMgr::isEmptyDirectory(board("/storage/usb1/hidden-only").c_str()));
    EXPECT_TRUE(CMediaLibraryMgr::isEmptyDirectory(board("/storage/nothing").c_str()));
}

TEST_F(ListingTest, EqualLeadingNumbersAreOrderedByName)
{
    std::string dir = board_.mkdirs("storage/usb1/nums");
    for (const char* n : {"01 b.wav", "1 a.wav", "1.wav", "007.wav", "7 z.wav", "x.wav"})
        board_.write("storage/usb1/nums/" + std::string(n), "");
    std::vector<std::string> paths;
    ASSERT_EQ(CMediaLibraryMgr::scanDirectory(dir.c_str(), &paths), 0);
    std::vector<std::string> rel;
    for (const std::string& p : paths) rel.push_back(p.substr(dir.size() + 1));
    // 01 and 1 are equal by value, as are 007 and 7, so the whole name decides: '0' sorts before
    // '1', and the space in "1 a.wav" before the dot in "1.wav". A name without a number comes
    // last.
    EXPECT_EQ(rel, (std::vector<std::string>{"01 b.wav", "1 a.wav", "1.wav", "007.wav", "7 z.wav", "x.wav"}));
}

TEST_F(ListingTest, ListsFoldersTagsAndTracks)
{
    CMediaItemList list;
    ASSERT_EQ(mgr_->listExt("/storage/usb1", &list), 0);
    // album.wav and b.wav are absent as files because cue sheets cover them; their tracks stand
    // where the sheets were scanned, b.cue before album.cue. escape.cue, notes.txt, link-out and
    // link-dangling add nothing.
    const std::vector<std::string> expected = {
        "B One", "One", "Two", "T 1", "T 2", "T 10", "T a name", "T b name",
        "Allegro", "Track 02", "Third", "link-in", "locked", "sub", "untagged"};
    ASSERT_EQ(names(list), expected);

    std::map<std::string, const CMediaItemExt*> by;
    // Indexing a map with an unknown name inserts a null pointer, so the lookups below rely on the
    // ASSERT on the names above. The pointers belong to the list and last only as long as it does.
    for (size_t i = 0; i < list.size(); ++i) by[list.ext(i)->Name] = list.ext(i);
    const CMediaItemExt* two = by["Two"];
    EXPECT_EQ(two->Url, usb_ + "/album.wav");
    EXPECT_EQ(two->Class, itemclass::kCueTrack);
    EXPECT_EQ(two->trackNo, 2);
    EXPECT_EQ(two->startTime, 2000);
    EXPECT_EQ(two->endTime, -1);
    EXPECT_EQ(two->Artist, "Band");
    EXPECT_EQ(two->Album, "Album");
    EXPECT_EQ(two->Id, MediaItemId(usb_ + "/album.wav", true, 2));
    EXPECT_EQ(by["One"]->endTime, 2000);

    const CMediaItemExt* song = by["T 10"];
    EXPECT_EQ(song->Class, itemclass::kMusicFile);
    EXPECT_EQ(song->Artist, "Art");
    EXPECT_EQ(song->Id, MediaItemId(usb_ + "/10.wav", false, 0));

    const CMediaItemExt* iso = by["Track 02"];
    EXPECT_EQ(iso->Url, usb_ + "/disc.iso");
    EXPECT_EQ(iso->Class, itemclass::kIsoSacd);
    EXPECT_EQ(iso->SampleRate, 2822400);
    // Traced from the image's second row: start 300 s gives 300000 ms, and 300 + 200 s gives the
    // end at 500000 ms.
    EXPECT_EQ(iso->startTime, 300000);
    EXPECT_EQ(iso->endTime, 500000);
    EXPECT_EQ(iso->bitsPerSample, 32);
    EXPECT_EQ(iso->trackNo, 2);
    EXPECT_EQ(iso->Id, MediaItemId(usb_ + "/disc.iso", true, 2));

    EXPECT_TRUE(by["sub"]->isContainer);
    EXPECT_EQ(by["sub"]->Class, itemclass::kFolder);
    // Folders carry no identifier; only playable entries get one.
    EXPECT_TRUE(by["sub"]->Id.empty());
    EXPECT_EQ(by["untagged"]->endTime, 0);  // readable header, no text tags
}

TEST_F(ListingTest, SecondListingComesFromTheCache)
{
    CMediaItemList first;
    ASSERT_EQ(mgr_->listExt("/storage/usb1", &first), 0);
    // Six tagged files and untagged.wav (its header is readable).
    EXPECT_EQ(mgr_->metadataCache()->count(), 6);
    // The file now holds another title, yet the second listing must still show "T 1": a cached row
    // is used even though the file was rewritten.
    tagged("1", "Changed on disk");
    CMediaItemList second;
    // The first listing used the board path and this one the full path. Both must meet the same
    // cache rows, or the count would grow.
    ASSERT_EQ(mgr_->listExt(usb_.c_str(), &second), 0);
    EXPECT_EQ(names(second), names(first));
    // Still the five files from tagged() plus untagged.wav. album.wav and b.wav are listed only as
    // cue tracks and add no row.
    EXPECT_EQ(mgr_->metadataCache()->count(), 6);
    // One entry on its own (outside a listing) is read from the cache too.
    CMediaItemExt one;
    ASSERT_EQ(mgr_->makeEntry((usb_ + "/1.wav").c_str(), false, &one), 0);
    EXPECT_EQ(one.Name, "T 1");
    EXPECT_EQ(one.Artist, "Art");
}

TEST_F(ListingTest, RootClassesAndUnreadableFolders)
{
    board_.mkdirs("storage/AudioCD");
    board_.mkdirs("storage/Network");
    board_.mkdirs("storage/dataCD");
    CMediaItemList list;
    ASSERT_EQ(mgr_->listExt("/storage", &list), 0);
    std::map<std::string, std::string> classes;
    // A folder that was not listed would read as an empty class below and fail its comparison.
    for (const CMediaItem* item : list) classes[item->Name] = item->Class;
    EXPECT_EQ(classes["AudioCD"], itemclass::kAudioCd);
    EXPECT_EQ(classes["Network"], itemclass::kHdd);
    EXPECT_EQ(classes["dataCD"], itemclass::kDataCd);
    EXPECT_EQ(classes["usb1"], itemclass::kHdd);

    CMediaItemList none;
    // listExt() reports success with an empty list for a missing folder or a plain file, unlike
    // scanDirectory(), which returns -1 for a missing folder.
    EXPECT_EQ(mgr_->listExt("/storage/missing", &none), 0);
    EXPECT_TRUE(none.empty());
    board_.write("storage/usb1/file-not-dir", "x");
    EXPECT_EQ(mgr_->listExt("/storage/usb1/file-not-dir", &none), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(ListingTest, CddaTrackFiles)
{
    // SECTOR holds start and length, at 75 sectors per second: 150 gives 2000 ms, and 300 more
    // sectors (4 s) end it at 6000 ms. The ARTIST on the third line is not picked up, while 2.cdda
    // has its artist on the second line and gets it.
    board_.write("storage/audioCD/1.cdda", "SECTOR:150-300\nTITLE:x\nARTIST:not read\n");
    board_.write("storage/audioCD/2.cdda", "TITLE:Crlf\r\nARTIST:Band\r\nALBUM:never\r\n");
    // An empty file gives no item at all, which is why six files make five entries.
    board_.write("storage/audioCD/3.cdda", "");
    board_.write("storage/audioCD/4.cdda", "SECTOR:abc\nTITLE:t4\n");
    // 3000000 / 75 is 40000 s, or 40000000 ms, and 750 sectors add 10 s. Multiplying the sector
    // number by 1000 first would overflow a 32-bit int.
    board_.write("storage/audioCD/5.cdda", "SECTOR:3000000-750\nTITLE:long\n");
    // Neither range can be used, so start and end keep their defaults 0 and -1. The item is still
    // listed, with an empty name.
    board_.write("storage/audioCD/6.cdda", "SECTOR:1-2-3\nSECTOR:-5\n");
    CMediaItemList list;
    ASSERT_EQ(mgr_->listExt("/storage/audioCD", &list), 0);
    ASSERT_EQ(list.size(), 5u);
    struct Expect {
        const char* name;
        const char* artist;
        int start, end;
    } expected[] = {{"x", "", 2000, 6000},
                    {"Crlf", "Band", 0, -1},
                    {"t4", "", 0, -1},
                    {"long", "", 40000000, 40010000},
                    {"", "", 0, -1}};
    // i is the place in the list, not the file number: 3.cdda is left out, so index 2 is 4.cdda.
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const CMediaItemExt* item = list.ext(i);
        EXPECT_EQ(item->Name, expected[i].name);
        EXPECT_EQ(item->Artist, expected[i].artist);
        EXPECT_EQ(item->startTime, expected[i].start);
        EXPECT_EQ(item->endTime, expected[i].end);
        EXPECT_TRUE(item->Class.empty());
        // The id follows the plain-file rule: the url alone, without a track number.
        EXPECT_EQ(item->Id, MediaItemId(item->Url, false, 0));
    }
    std::string title;
    int start = 0, end = -1;
    ASSERT_EQ(readAudioCDTrackInfo(board("/storage/audioCD/2.cdda").c_str(), &title, &start, &end), 0);
    EXPECT_EQ(title, "Crlf");
    EXPECT_EQ(readAudioCDTrackInfo(board("/storage/audioCD/none.cdda").c_str(), &title, &start, &end), -1);
}

TEST_F(ListingTest, DiscImageTrackTable)
{
    CISOFileTrackInfo info;
    EXPECT_FALSE(info.isValid());
    // load() returns the number of tracks, or -1 on failure.
    ASSERT_EQ(info.load((usb_ + "/disc.iso").c_str()), 3);
    EXPECT_TRUE(info.isValid());
    EXPECT_EQ(info.discType(), 2822400);
    // track() counts from 0, so 2 is the last of three tracks; an index outside the table on
    // either side gives null.
    ASSERT_TRUE(info.track(2));
    EXPECT_STREQ(info.track(2)->title, "Third");
    EXPECT_EQ(info.track(3), nullptr);
    EXPECT_EQ(info.track(-1), nullptr);

    // The type stored in the image decides class and rate: 1 gives DVD-Audio at 48000, -1 a data
    // disc with rate 0. For disc.iso the type 2822400 is itself the rate.
    struct Case {
        const char* name;
        int type;
        const char* cls;
        int rate;
    } cases[] = {{"dvda.iso", 1, itemclass::kIsoDvda, 48000}, {"data.iso", -1, itemclass::kDataDvd, 0}};
    for (const Case& c : cases) {
        writeIsoImage(usb_ + "/" + c.name, c.type, {{0, 10, "x", "", ""}});
        CMediaItemList list;
        CMediaLibraryMgr::readIsoTracks((usb_ + "/" + c.name).c_str(), &list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.ext(0)->Class, c.cls);
        EXPECT_EQ(list.ext(0)->SampleRate, c.rate);
    }
    // Not an image of ours, a cut-short table, a missing file: no tracks.
    board_.write("storage/usb1/plain.iso", std::string(8192, '\0'));
    std::string cut = ISO_IMAGE_MAGIC;
    // The explicit length 8 keeps the zero bytes; without it the string would end at the first
    // one.
    cut += std::string("\x02\0\0\0\x05\0\0\0", 8);
    board_.write("storage/usb1/cut.iso", cut + "short");
    for (const char* bad : {"plain.iso", "cut.iso", "missing.iso"}) {
        SCOPED_TRACE(bad);
        // info still holds the three tracks of disc.iso when the loop starts, so the first failed
        // load also shows that old contents are dropped.
        EXPECT_EQ(info.load((usb_ + "/" + bad).c_str()), -1);
        EXPECT_FALSE(info.isValid());
    }
}

// Same tree as ListingTest, under its own suite name for the DB class, which puts its results in
// the global currentListing and mostPlayedList.
class FacadeTest : public ListingTest {};

TEST_F(FacadeTest, ListDirReplacesTheCurrentListing)
{
    DB db;
    db.listDir(QStringLiteral("/storage/usb1"));
    ASSERT_EQ(currentListing.size(), 15);
    EXPECT_EQ(currentListing.at(0).title, QStringLiteral("B One"));
    EXPECT_EQ(currentListing.at(0).isCueTrack, 1);
    EXPECT_EQ(currentListing.at(8).isIsoTrack, 1);
    // Seconds again: the track ends at 300000 ms in the item.
    EXPECT_EQ(currentListing.at(8).end, 300);
    // sub is empty, so anything left in currentListing would come from the previous folder.
    db.listDir(QStringLiteral("/storage/usb1/sub"));
    EXPECT_TRUE(currentListing.isEmpty());
}

TEST_F(FacadeTest, FavouritesAndMostPlayed)
{
    DB db;
    db.listDir(QString::fromStdString(usb_));
    // A copy, so the entry does not depend on currentListing staying unchanged.
    ListData cue = currentListing.at(1);  // album.cue track 1
    // Without favourites the result is null, not an empty list. A list that is returned belongs to
    // the caller.
    EXPECT_EQ(db.getCollectList(), nullptr);
    EXPECT_EQ(db.addFileToCollectExt(&cue), 0);
    // Adding the same entry twice is refused with -1, and the list below still holds one row.
    EXPECT_EQ(db.addFileToCollectExt(&cue), -1);
    EXPECT_TRUE(db.isSongCollectExt(&cue));
    std::unique_ptr<QList<ListData>> favourites(db.getCollectList());
    ASSERT_TRUE(favourites);
    ASSERT_EQ(favourites->size(), 1);
    EXPECT_EQ(favourites->at(0).id, cue.id);
    EXPECT_EQ(favourites->at(0).start, 0);
    EXPECT_EQ(favourites->at(0).end, 2);
    EXPECT_EQ(db.removecollectExt(&cue), 1);
    EXPECT_FALSE(db.isSongCollectExt(&cue));

    // A marker in a slot beyond the loaded entries: loadMostPlayed() fills the first three and
    // must leave this one alone.
    mostPlayedList[5].data.title = QStringLiteral("kept");
    // Four plays of three different songs, so three rows. Entry 3 was played twice and leads; 4
    // and 5 tie with one play each, and the later one, 5, comes first.
    for (int i : {3, 4, 5}) db.addToRecent(&currentListing[i]);
    db.addToRecent(&currentListing[3]);
    EXPECT_EQ(db.loadMostPlayed(), 3);
    EXPECT_EQ(mostPlayedList[0].data.title, currentListing.at(3).title);
    EXPECT_EQ(mostPlayedList[1].data.title, currentListing.at(5).title);
    EXPECT_EQ(mostPlayedList[5].data.title, QStringLiteral("kept"));

    std::unique_ptr<SongRecord> rec(db.getMetadataByUrl(QString::fromStdString(usb_ + "/10.wav")));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->title, QStringLiteral("T 10"));
    // Uncompressed stereo: 44100 * 16 * 2 is 1411200 bits per second, or 1411 in whole kbit/s.
    EXPECT_EQ(rec->bitRate, 44100 * 16 * 2 / 1000);
    // album.wav was listed only through its cue tracks, so there is no metadata record for it and
    // the result is null.
    EXPECT_EQ(db.getMetadataByUrl(QString::fromStdString(usb_ + "/album.wav")), nullptr);
}

// Built on MediaLibTest, so ListingTest's SetUp() and its openDatabases() do not run. Each facade
// call must then answer with its "nothing there" value (0, null, false or -1) instead of failing.
TEST_F(MediaLibTest, FacadeWithoutDatabases)
{
    DB db;
    ListData entry;
    entry.url = QStringLiteral("/storage/x.flac");
    EXPECT_EQ(db.loadMostPlayed(), 0);
    EXPECT_EQ(db.getCollectList(), nullptr);
    EXPECT_FALSE(db.isSongCollectExt(&entry));
    EXPECT_EQ(db.addFileToCollectExt(&entry), -1);
    EXPECT_EQ(db.getMetadataByUrl(entry.url), nullptr);
    db.listDir(QStringLiteral("/storage"));
    EXPECT_TRUE(currentListing.isEmpty());
}

}  // namespace
