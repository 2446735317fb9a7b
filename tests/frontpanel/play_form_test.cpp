// The now-playing screen without a service: a recording player in place of
// the client, a fake main window, a scratch board root. Playlists, every
// play mode, the ends of the list, the fast seek, mute, pause, and the last
// entry and last playlist across a restart.
#include "ColorSlider.h"
#include "FakePlayFormHost.h"
#include "MediaConvert.h"
#include "MediaLibFixture.h"
#include "MediaLibraryMgr.h"
#include "PlayForm.h"
#include "ScratchDir.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// One playUrl request as the form made it. Start and end are in seconds; a plain file is expected
// with start 0 and end -1.
struct PlayCall {
    QString path;
    int start = 0;
    int end = 0;
};

// The player operations recorded; mute answers like the service-backed
// screen (it records the state it sent).
class RecordingPlayForm : public PlayForm {
public:
    // Returns 0 at once and nothing ever finishes by itself, so a test moves through the list by
    // calling the form's next, previous and by-mode methods.
    int playUrl(const QString& path, int startSeconds, int endSeconds) override
    {
        plays.push_back({path, startSeconds, endSeconds});
        return 0;
    }
    // The flag is logged as passed, while muted is reduced to 0 or 1, so the two can be checked
    // apart.
    void setMute(int flag) override
    {
        mutes.push_back(flag);
        muted = flag != 0 ? 1 : 0;
    }
    // A test sets pauseResult to -1 to act out a pause that could not be sent.
    int pause() override { return pauseResult; }
    int resume() override { return 0; }
    void seek(int seconds) override { seeks.push_back(seconds); }
    void stop() override { ++stops; }
    int position() override { return positionSeconds; }

    // The logs keep call order and are not cleared between steps, so a test proves "nothing was
    // played" by comparing the size before and after.
    std::vector<PlayCall> plays;
    std::vector<int> mutes;
    std::vector<int> seeks;
    int stops = 0;
    int pauseResult = 0;
    int positionSeconds = 0;
};

// Builds a list entry under /storage/USB1/. The identifier is computed from the url, so the same
// name gives the same identifier, and entries of one list need distinct names. A file a.flac is
// titled "Title a.flac"; a folder keeps its bare name.
ListData entry(const QString& name, bool folder = false)
{
    ListData d;
    d.url = QStringLiteral("/storage/USB1/") + name;
    d.fileName = name;
    d.id = QString::fromStdString(MediaItemId(d.url.toStdString(), false, 0));
    d.title = folder ? name : QStringLiteral("Title ") + name;
    d.artist = QStringLiteral("Artist");
    // isContainer and itemClass are set from the same flag so that they agree on what is a folder.
    d.isContainer = folder ? 1 : 0;
    d.itemClass = QLatin1String(folder ? itemclass::kFolder : itemclass::kMusicFile);
    d.sampleRate = 44100;
    d.bitsPerSample = 16;
    return d;
}

// Entries t0.flac up to t(n-1).flac, so an index can be read from the name and no two identifiers
// come from the same url.
QList<ListData> files(int n)
{
    QList<ListData> list;
    for (int i = 0; i < n; ++i)
        list.append(entry(QStringLiteral("t%1.flac").arg(i)));
    return list;
}

class PlayFormTest : public MediaLibTest {
protected:
    // The play mode is set from outside the form, so it is put back to 0 on both sides of a test.
    // The constructor body runs once host and form exist, and the destructor body runs before they
    // are destroyed.
    PlayFormTest() { applyPlayMode(0); }
    ~PlayFormTest() override { applyPlayMode(0); }

    // Guards back(), which must not be called on an empty vector; no play yet gives an empty
    // string.
    QString lastPlayed() const { return form.plays.empty() ? QString() : form.plays.back().path; }
    std::string fileText(const std::string& absolute) const { return ScratchDir::read(board(absolute)); }

    // Declared before form, so it is built first and destroyed last: the host outlives the form.
    FakePlayFormHost host;
    RecordingPlayForm form;
};

} // namespace

TEST_F(PlayFormTest, PlaylistTakesOnlyFilesAndTheChosenEntryKeepsItsIdentity)
{
    QList<ListData> listing;
    listing << entry(QStringLiteral("sub"), true) << entry(QStringLiteral("a.flac"))
            << entry(QStringLiteral("other"), true) << entry(QStringLiteral("b.flac"));
    // The index counts the listing with its folders. Entry 3 is b.flac; once the two folders are
    // dropped it has index 1 in the playlist.
    form.setPlaylist(listing, 3);
    ASSERT_EQ(form.playlist.size(), 2);
    EXPECT_EQ(form.currentIndex, 1);
    ASSERT_EQ(form.plays.size(), 1u);
    EXPECT_EQ(form.plays[0].path, QStringLiteral("/storage/USB1/b.flac"));
    EXPECT_EQ(form.plays[0].start, 0);
    EXPECT_EQ(form.plays[0].end, -1);
    EXPECT_EQ(form.playedIds, QStringList{listing[3].id});
    // The identifier is stored with a newline, so a reader has to trim it before comparing.
    EXPECT_EQ(fileText("/root/zelk/lastplayfile"), listing[3].id.toStdString() + "\n");

    // A folder chosen plays nothing.
    form.setPlaylist(listing, 0);
    EXPECT_EQ(form.plays.size(), 1u);
}

TEST_F(PlayFormTest, PlayItemFillsTheRecord)
{
    struct Case {
        int rate;
        int dsd;
    } cases[] = {{0, 0}, {64, 1}, {1026, 1}, {7999, 1}, {8000, 0}, {44100, 0}};
    // A nonzero rate below 8000 is expected to count as DSD. 7999 and 8000 stand on the two sides
    // of that limit, and 0 is expected to be no DSD.
    for (const Case& c : cases) {
        ListData d = entry(QStringLiteral("x.dsf"));
        // With no title, the record is expected to show the file name instead.
        d.title.clear();
        d.sampleRate = c.rate;
        form.playItem(d);
        const NowPlayingInfo* info = form.nowPlaying();
        EXPECT_EQ(info->isDsd, c.dsd) << c.rate;
        EXPECT_STREQ(info->title, "x.dsf");
        EXPECT_STREQ(info->url, "/storage/USB1/x.dsf");
        EXPECT_EQ(info->isLocal, 1);
        EXPECT_EQ(form.needsRefresh, 1);
    }
}

TEST_F(PlayFormTest, NextAndPreviousWrapAtTheEnds)
{
    form.setPlaylist(files(3), 0);
    struct Step {
        bool next;
        int index;
    } steps[] = {{false, 2}, {true, 0}, {true, 1}, {true, 2}, {true, 0}, {false, 2}, {false, 1}};
    for (const Step& s : steps) {
        if (s.next)
            form.playNext();
        else
            form.playPrevious();
        EXPECT_EQ(form.currentIndex, s.index);
        EXPECT_EQ(lastPlayed(), form.playlist[s.index].url);
    }
    // An empty playlist does nothing.
    RecordingPlayForm empty;
    empty.playNext();
    empty.playPrevious();
    empty.skipNext();
    empty.playNextByMode();
    EXPECT_TRUE(empty.plays.empty());
    // Only an empty list gives -1. An unknown identifier in a filled list returns 0 and falls back
    // to the first entry, as the restart test checks.
    EXPECT_EQ(empty.playById(QStringLiteral("x"), false), -1);
}

TEST_F(PlayFormTest, LoopOneRepeatsAndLoopAllWraps)
{
    form.setPlaylist(files(2), 1);
    applyPlayMode(2);
    // In mode 2 a skip plays the same entry again: index 1 stays 1. In mode 0 the step from index
    // 1 of two entries wraps to 0.
    form.skipNext();
    EXPECT_EQ(form.currentIndex, 1);
    EXPECT_EQ(lastPlayed(), form.playlist[1].url);
    applyPlayMode(0);
    form.playNextByMode();
    EXPECT_EQ(form.currentIndex, 0);
}

TEST_F(PlayFormTest, RandomModePicksEveryEntryOverTimeFromASeededGenerator)
{
    // A fixed seed makes random() give the same sequence on each run, so the result does not vary.
    srandom(12345);
    applyPlayMode(1);
    form.setPlaylist(files(2), 0);
    std::set<int> seen;
    // With fair picks between two entries, 64 draws would miss one of them with a chance of about
    // 1 in 2^63.
    for (int i = 0; i < 64; ++i) {
        form.playNextByMode();
        ASSERT_GE(form.currentIndex, 0);
        ASSERT_LT(form.currentIndex, 2);
        seen.insert(form.currentIndex);
    }
    EXPECT_EQ(seen.size(), 2u);

    // With one entry, index 0 is the only valid pick.
    form.setPlaylist(files(1), 0);
    for (int i = 0; i < 16; ++i) {
        form.playNextByMode();
        EXPECT_EQ(form.currentIndex, 0);
    }
}

TEST_F(PlayFormTest, ListOnceLeavesAfterEveryEntryPlayedAndModeThreeStartsTheCountAgain)
{
    form.setPlaylist(files(3), 0);
    applyPlayMode(3);
    EXPECT_TRUE(form.playedIds.isEmpty()); // switching to mode 3 clears the count
    // setPlaylist had already played this entry, but the switch to mode 3 forgot it, so it is
    // played again to be counted. The next two steps bring the count to three of three, and the
    // step after that leaves the screen without a play.
    form.playItem(form.playlist[0]);
    form.playNextByMode(); // second
    form.playNextByMode(); // third
    EXPECT_EQ(host.leaves(), 0);
    const size_t plays = form.plays.size();
    form.playNextByMode(); // all three played
    EXPECT_EQ(host.leaves(), 1);
    EXPECT_EQ(form.plays.size(), plays);

    // Setting mode 3 while it is already on clears the count too, so the next step plays again.
    applyPlayMode(3);
    form.playNextByMode();
    EXPECT_EQ(form.plays.size(), plays + 1);
}

TEST_F(PlayFormTest, ModeOutsideTheRangeMovesNothingAndKeepsTheIcon)
{
    form.setPlaylist(files(2), 0);
    applyPlayMode(1);
    const QString icon = form.playModeIconPath;
    EXPECT_EQ(icon, QStringLiteral("/root/image/looprandom.png"));
    // A mode outside 0 to 3 is stored as given: by-mode steps then play nothing and the icon stays
    // that of mode 1. Cycling from 7 goes to 0, then on through 1, 2, 3 and back to 0.
    applyPlayMode(7);
    EXPECT_EQ(form.currentPlayMode(), 7);
    const size_t plays = form.plays.size();
    form.playNextByMode();
    EXPECT_EQ(form.plays.size(), plays);
    EXPECT_EQ(form.playModeIconPath, icon);
    form.cyclePlayMode();
    EXPECT_EQ(form.currentPlayMode(), 0);
    for (int expected : {1, 2, 3, 0}) {
        form.cyclePlayMode();
        EXPECT_EQ(form.currentPlayMode(), expected);
    }
}

TEST_F(PlayFormTest, FastSeekForwardStopsAtTheEndWithoutSeeking)
{
    form.setPlaylist(files(1), 0);
    form.nowPlaying()->duration = 12;
    form.reinitplayform();
    form.setslidervalue(3);
    // 1 seeks forward, 0 backward. The play timer is stopped while the seek timer runs, so only
    // the seek moves the slider.
    form.startSeek(1);
    EXPECT_FALSE(form.playTimer->isActive());
    EXPECT_TRUE(form.seekTimer->isActive());
    // Called directly, one step a call, so the test need not wait for the timer. Forward steps add
    // 5 seconds: 3, 8, then 13, which passes the duration of 12.
    form.slidervaluechange(); // 8
    EXPECT_EQ(form.notSeeking, 0);
    form.slidervaluechange(); // 13: the end
    EXPECT_EQ(form.notSeeking, 1);
    EXPECT_FALSE(form.seekTimer->isActive());
    EXPECT_FALSE(form.playTimer->isActive());
    EXPECT_TRUE(form.seeks.empty());
    form.endSeek(); // the key release after the end sends nothing
    EXPECT_TRUE(form.seeks.empty());
}

TEST_F(PlayFormTest, FastSeekBackwardReachesTheStartAndSeeksThere)
{
    form.setPlaylist(files(1), 0);
    form.nowPlaying()->duration = 100;
    form.setslidervalue(2);
    // Set by hand to show that a finished seek also ends the pause.
    form.paused = 1;
    form.startSeek(0);
    // Backward steps take 1 second, not 5: 2, 1, 0. Reaching 0 sends the seek by itself, without
    // endSeek.
    form.slidervaluechange(); // 1
    EXPECT_TRUE(form.seeks.empty());
    form.slidervaluechange(); // 0
    ASSERT_EQ(form.seeks.size(), 1u);
    EXPECT_EQ(form.seeks[0], 0);
    EXPECT_EQ(form.paused, 0);
    EXPECT_EQ(form.playPauseIconPath, QStringLiteral("/root/image/pause.png"));
    EXPECT_TRUE(form.playTimer->isActive());

    // A seek ended by the key in the middle seeks to the slider's time.
    form.setslidervalue(40);
    form.startSeek(1);
    form.slidervaluechange();
    // The slider went one forward step from 40, so the seek goes to 45.
    form.endSeek();
    ASSERT_EQ(form.seeks.size(), 2u);
    EXPECT_EQ(form.seeks[1], 45);
}

TEST_F(PlayFormTest, MuteTogglesBothWaysAndPauseFollowsTheSend)
{
    form.toggleMute();
    form.toggleMute();
    form.toggleMute();
    EXPECT_EQ(form.mutes, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(form.muted, 1);

    // A pause that fails must leave paused at 0, or the screen would show a pause the player never
    // made.
    form.pauseResult = -1; // not sent
    form.pausePlay();
    EXPECT_EQ(form.paused, 0);
    form.pauseResult = 0;
    form.pausePlay();
    EXPECT_EQ(form.paused, 1);
    form.resumePlay();
    EXPECT_EQ(form.paused, 0);
}

TEST_F(PlayFormTest, StopPlaybackEmptiesTheScreen)
{
    form.setPlaylist(files(2), 0);
    form.reinitplayform();
    form.refreshPlayInfo();
    // Checked filled first, so that the empty label after the stop means something.
    EXPECT_EQ(form.label->text(), QStringLiteral("Title t0.flac"));
    form.stopPlayback();
    EXPECT_TRUE(form.playlist.isEmpty());
    EXPECT_EQ(form.stops, 1);
    EXPECT_FALSE(form.playTimer->isActive());
    EXPECT_TRUE(form.label->text().isEmpty());
    EXPECT_EQ(form.slider->total, 0);
}

TEST_F(PlayFormTest, LastPlaylistSurvivesARestartWithAndWithoutCacheRows)
{
    CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
    ASSERT_EQ(mgr->openDatabases(), 0);
    QList<ListData> list = files(3);
    list[1].title = QStringLiteral("Cached");
    // The cache knows one entry, under a better title.
    CMediaItemExt cached;
    // The copy keeps the identifier of list[1] and changes only the title, so the title read later
    // tells whether the cache row or the listed entry was used.
    ListData better = list[1];
    better.title = QStringLiteral("From the cache");
    toMediaItem(&better, &cached);
    ASSERT_EQ(mgr->metadataCache()->writeMediaItem(&cached), 0);

    form.setPlaylist(list, 2);

    // A second form on the same scratch root stands for the restart. Its own playlist starts
    // empty, so the entries it shows must come from what was saved.
    RecordingPlayForm restarted;
    restarted.loadLastPlaylist();
    ASSERT_EQ(restarted.playlist.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(restarted.playlist[i].id, list[i].id) << i;
        EXPECT_EQ(restarted.playlist[i].url, list[i].url) << i;
    }
    EXPECT_EQ(restarted.playlist[1].title, QStringLiteral("From the cache"));
    EXPECT_EQ(restarted.playlist[0].title, list[0].title);
    // The last entry comes back by its identifier.
    const QString last = QString::fromStdString(fileText("/root/zelk/lastplayfile")).trimmed();
    // With true the entry is only selected and nothing is played; with false it is played as well.
    EXPECT_EQ(restarted.playById(last, true), 0);
    EXPECT_EQ(restarted.currentIndex, 2);
    EXPECT_TRUE(restarted.plays.empty());
    EXPECT_EQ(restarted.playById(QStringLiteral("unknown"), false), 0);
    EXPECT_EQ(restarted.currentIndex, 0);
    EXPECT_EQ(restarted.plays.size(), 1u);
}

// A folder-sized list: the cache rows are read in batches, every cached
// entry is written from its row and every other one as listed, in order; the
// chosen entry is played once.
TEST_F(PlayFormTest, LargeLastPlaylistTakesEveryCachedRowAcrossBatches)
{
    CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
    ASSERT_EQ(mgr->openDatabases(), 0);
    const int n = 1203;
    QList<ListData> list = files(n);
    // Every third entry gets a row: 0, 3 up to 1200, which makes 401 rows among 1203 entries.
    // Entry 1001, chosen below, has none.
    for (int i = 0; i < n; i += 3) {
        ListData better = list[i];
        better.title = QStringLiteral("Cached %1").arg(i);
        CMediaItemExt cached;
        toMediaItem(&better, &cached);
        ASSERT_EQ(mgr->metadataCache()->writeMediaItem(&cached), 0) << i;
    }

    form.setPlaylist(list, 1001);
    ASSERT_EQ(form.plays.size(), 1u);
    EXPECT_EQ(lastPlayed(), list[1001].url);

    RecordingPlayForm restarted;
    restarted.loadLastPlaylist();
    ASSERT_EQ(restarted.playlist.size(), n);
    for (int i = 0; i < n; ++i) {
        // Stops at the first wrong identifier, since one lost or swapped entry would shift those
        // after it.
        ASSERT_EQ(restarted.playlist[i].id, list[i].id) << i;
        EXPECT_EQ(restarted.playlist[i].title,
                  i % 3 == 0 ? QStringLiteral("Cached %1").arg(i) : list[i].title) << i;
    }
}

TEST_F(PlayFormTest, MissingLastPlaylistLeavesThePlaylistEmpty)
{
    // Filled directly, without setPlaylist, so that a failed load has old entries to clear. The
    // XML below breaks off inside an item.
    form.playlist = files(2);
    board_.write("root/zelk/LastPlaylist.xml", "<Playlist><item>broken");
    form.loadLastPlaylist();
    EXPECT_TRUE(form.playlist.isEmpty());
}
