// Media item records: the identifier rule and the conversions between the
// screens' entries and the media library's items.
#include "MediaConvert.h"
#include "MediaItem.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

namespace {

// Digests computed once with md5sum over the texts in the comments.
struct IdCase {
    // Passed to SCOPED_TRACE, so a failing check names the row it came from.
    const char* name;
    const char* url;
    // cue and iso are 0 or 1. The track number counts only when one of them is set.
    int cue, iso, trackNo;
    const char* expected;
};
// Rows 1 and 2 expect the same digest although the track number differs. For a track, "-" and the
// track number are appended to the url before hashing. An empty url gives 32 zeros even with the
// cue flag and a track number set, so "-3" alone is never hashed.
const IdCase kIdCases[] = {
    // "/storage/USB1/a.flac"
    {"plain", "/storage/USB1/a.flac", 0, 0, 0, "bb84bf66181e4a8986aa7d1b70db4b2f"},
    // a plain file ignores its track number
    {"plain with track", "/storage/USB1/a.flac", 0, 0, 7, "bb84bf66181e4a8986aa7d1b70db4b2f"},
    // "/storage/USB1/album.flac-3"
    {"cue track", "/storage/USB1/album.flac", 1, 0, 3, "d772eb754e239afb73b8cbe82721a006"},
    // "/storage/USB1/disc.iso-2"
    {"disc-image track", "/storage/USB1/disc.iso", 0, 1, 2, "fa8bb6aed3c3cf7e59d04897161ba49e"},
    {"no url", "", 1, 0, 3, "00000000000000000000000000000000"},
};

TEST(MediaItemId, FollowsTheRule)
{
    for (const IdCase& c : kIdCases) {
        SCOPED_TRACE(c.name);
        CMediaItemExt item;
        item.Url = c.url;
        item.isCueTrack = c.cue;
        item.isIsoTrack = c.iso;
        item.trackNo = c.trackNo;
        // getId() has to run before the ObjectId check: ObjectId is not assigned in this test, and
        // the call fills it as a side effect.
        EXPECT_EQ(item.getId(), c.expected);
        EXPECT_EQ(item.ObjectId, c.expected);
        // The free function takes a single track flag, so cue and iso are joined. It must agree
        // with the member, since the listing tests use it to work out the ids they expect.
        EXPECT_EQ(MediaItemId(c.url, c.cue || c.iso, c.trackNo), c.expected);
    }
}

TEST(MediaItemId, SetIdentifierIsKeptAndZerosAreRemade)
{
    CMediaItemExt kept;
    kept.Url = "/storage/USB1/a.flac";
    // An Id that is already set is returned as it stands. Nothing is hashed and ObjectId is not
    // brought into line, so the two may differ.
    kept.Id = "abc";
    kept.ObjectId = "other";
    EXPECT_EQ(kept.getId(), "abc");
    EXPECT_EQ(kept.ObjectId, "other");

    CMediaItemExt zeros;
    zeros.Url = "/storage/USB1/a.flac";
    // The all-zero id counts as "not set": getId() hashes the Url again instead of returning it.
    zeros.Id = kZeroId;
    EXPECT_EQ(zeros.getId(), "bb84bf66181e4a8986aa7d1b70db4b2f");

    CMediaItemExt item;
    // Null and empty keys are ignored and leave Id as it was. A real key is written to both Id and
    // ObjectId.
    item.setId(nullptr);
    item.setId("");
    EXPECT_TRUE(item.Id.empty());
    item.setId("k1");
    EXPECT_EQ(item.Id, "k1");
    EXPECT_EQ(item.ObjectId, "k1");
}

TEST(MediaItem, DefaultsCopiesAndReset)
{
    CMediaItemExt item;
    EXPECT_EQ(item.SampleRate, 44100);
    EXPECT_EQ(item.Channels, 2);
    EXPECT_EQ(item.bitsPerSample, 16);
    EXPECT_EQ(item.endTime, -1);
    item.Name = "n";
    item.Class = itemclass::kCueTrack;
    item.trackNo = 4;
    CMediaItemExt copy(item);
    EXPECT_EQ(copy.Name, "n");
    EXPECT_EQ(copy.trackNo, 4);
    // clone() hands back a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<CMediaItemExt> cloned(item.clone());
    EXPECT_EQ(cloned->Class, itemclass::kCueTrack);
    item.reset();
    EXPECT_TRUE(item.Name.empty());
    EXPECT_EQ(item.trackNo, 0);
    // reset() clears the name and track number but keeps the Class, so a reused item keeps its
    // kind.
    EXPECT_EQ(item.Class, itemclass::kCueTrack);
    // Url was never set here, and an empty Url counts as local.
    EXPECT_TRUE(item.isLocalFile());
    item.Url = "http://host/x";
    EXPECT_FALSE(item.isLocalFile());
}

TEST(MediaConvert, EntryToItem)
{
    // Entries hold seconds and items milliseconds, so an end of 12 becomes 12000. An end of 0 or
    // -1 means no end and becomes -1. The cue and iso flags are expected from the class text
    // alone, since the entry's own flags are never set below; both IsoTrack suffixes give iso = 1.
    struct Case {
        const char* itemClass;
        int end;
        int cue, iso, endTime;
    } cases[] = {
        {"audio.CueTrack", 0, 1, 0, -1},
        {"audio.IsoTrack.sacd", 12, 0, 1, 12000},
        {"audio.IsoTrack.dvda", -1, 0, 1, -1},
        {"audio.MusicFile", 3, 0, 0, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemClass);
        ListData e;
        // The non-ASCII letter shows that the title survives QString to UTF-8 and back.
        e.title = QStringLiteral("Tïtle");
        e.url = QStringLiteral("/storage/USB1/x.flac");
        e.start = 2;
        e.end = c.end;
        e.itemClass = QString::fromUtf8(c.itemClass);
        e.id = QStringLiteral("key");
        e.trackNo = 5;
        e.channels = 6;
        e.sampleRate = 96000;
        CMediaItemExt item;
        toMediaItem(&e, &item);
        EXPECT_EQ(item.Name, "Tïtle");
        EXPECT_EQ(item.startTime, 2000);
        EXPECT_EQ(item.endTime, c.endTime);
        EXPECT_EQ(item.isCueTrack, c.cue);
        EXPECT_EQ(item.isIsoTrack, c.iso);
        EXPECT_EQ(item.Id, "key");
        EXPECT_EQ(item.ObjectId, "key");
        EXPECT_EQ(item.Channels, 6);
        EXPECT_EQ(item.SampleRate, 96000);

        ListData back;
        toListData(&item, &back);
        EXPECT_EQ(back.isCueTrack, c.cue);
        EXPECT_EQ(back.isIsoTrack, c.iso);
        EXPECT_EQ(back.title, e.title);
        EXPECT_EQ(back.itemClass, e.itemClass);
        EXPECT_EQ(back.trackNo, 5);
    }
    // An entry without an id leaves the item's Id empty; the conversion does not compute one.
    ListData noId;
    CMediaItemExt item;
    toMediaItem(&noId, &item);
    EXPECT_TRUE(item.Id.empty());
}

TEST(MediaConvert, ItemToEntry)
{
    // An empty name falls back to the last part of the url. A url ending in "/" has no such part,
    // so title and file name stay empty, and one without "/" is used whole. Ends are cut to whole
    // seconds: 500 gives 0 and 123456 gives 123, while 0 and -1 both give -1.
    struct Case {
        const char* url;
        const char* name;
        int endTime;
        const char* title;
        const char* fileName;
        int end;
    } cases[] = {
        {"/a/b.flac", "", 500, "b.flac", "b.flac", 0},
        {"/a/b.flac", "Song", -1, "Song", "b.flac", -1},
        {"/a/dir/", "", 0, "", "", -1},
        {"plain", "", 123456, "plain", "plain", 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CMediaItemExt item;
        item.Url = c.url;
        item.Name = c.name;
        item.endTime = c.endTime;
        // 1999 ms must become 1 s: the division drops the rest and does not round.
        item.startTime = 1999;
        ListData e;
        toListData(&item, &e);
        EXPECT_EQ(e.title, QString::fromUtf8(c.title));
        EXPECT_EQ(e.fileName, QString::fromUtf8(c.fileName));
        EXPECT_EQ(e.end, c.end);
        EXPECT_EQ(e.start, 1);
        EXPECT_EQ(e.spare, 0);
    }
}

TEST(MediaItemList, M3uRoundTrip)
{
    ScratchDir dir;
    const std::string file = dir.file("list.m3u8");
    {
        CMediaItemList list;
        // The first two spell the same 123 seconds and load back in the long form; the unreadable
        // one loads as zero.
        const char* durations[] = {"00:02:03", "02:03", "bad"};
        for (const char* d : durations) {
            // The list receives a raw pointer and the test never deletes it, so the item belongs
            // to the list after push_back.
            auto* item = new CMediaItemExt();
            item->Url = dir.file(std::string("t") + d + ".flac");
            item->Name = d;
            item->Duration = d;
            list.push_back(item);
        }
        ASSERT_EQ(list.saveM3u(file.c_str()), 0);
    }
    CMediaItemList loaded;
    ASSERT_EQ(loaded.loadM3u(file.c_str()), 0);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0]->Duration, "00:02:03");
    EXPECT_EQ(loaded[1]->Duration, "00:02:03");
    EXPECT_EQ(loaded[2]->Duration, "00:00:00");
    // No class was set on the saved items; this value appears on loading.
    EXPECT_EQ(loaded[0]->Class, "audioTrack");
    EXPECT_EQ(loaded.path(), file);
    EXPECT_EQ(loaded.loadM3u(dir.file("missing.m3u").c_str()), -1);
}

}  // namespace
