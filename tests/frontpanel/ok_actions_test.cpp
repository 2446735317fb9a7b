// sanitizer: no-thread the main window's key-server link is a QTcpSocket on the event loop
// The OK key on the list screens, the settings' confirmed actions and their
// exit statuses, the favourite key (favourites toggled with their toasts)
// and the audio-CD rips with hostile track titles.
#include "CdRip.h"
#include "ConfirmDialogs.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MediaDb.h"
#include "MessageForm.h"
#include "PlayForm.h"
#include "ProgramState.h"
#include "RecentForm.h"
#include "Settings.h"
#include "WindowStack.h"
#include "collectForm.h"
#include "firstWin.h"
#include "mainForm.h"
#include "updateWin.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

ListData file(const char* title, const char* url = nullptr)
{
    ListData d;
    d.id = s(title) + QStringLiteral("-id");
    d.title = s(title);
    d.fileName = s(title);
    d.url = url != nullptr ? s(url) : QStringLiteral("/storage/usb1/") + s(title) + QStringLiteral(".flac");
    return d;
}

ListData folder(const char* title)
{
    ListData d = file(title);
    d.isContainer = 1;
    d.url = QStringLiteral("/storage/usb1/") + s(title);
    return d;
}

// The favourites in memory: what the keys ask of the database facade.
class FavouritesDb : public DB {
public:
    QList<ListData> favourites;
    int addResult = 0;
    QList<ListData>* getCollectList() override { return new QList<ListData>(favourites); }
    bool isSongCollectExt(ListData* e) override { return ids.contains(e->id); }
    int addFileToCollectExt(ListData* e) override
    {
        if (addResult == 0)
            ids.insert(e->id);
        return addResult;
    }
    int removecollectExt(ListData* e) override
    {
        ids.remove(e->id);
        removed.append(e->id);
        return 1;
    }
    QSet<QString> ids;
    QStringList removed;
};

class OkActionsTest : public ::testing::Test {
public:
    OkActionsTest()
    {
        saved_ = gMediaDb;
        gMediaDb = &db;
    }
    ~OkActionsTest() override { gMediaDb = saved_; }

    MainWindow* w() { return fx.window(); }
    void show(QWidget* screen)
    {
        WindowStack::instance()->hideWindow(getHomeScreen());
        WindowStack::instance()->showWindow(screen);
        currentScreen = screen;
    }
    // The browser inside a device folder with these entries, the row selected.
    void browse(const QString& path, const QList<ListData>& entries, int row)
    {
        currentPath = path;
        folderEntries = entries;
        mainForm* b = w()->browser;
        b->names.clear();
        b->labels.clear();
        for (const ListData& e : entries) {
            b->names.append(e.isContainer ? e.title + QLatin1Char('/') : e.title);
            b->labels.append(e.title);
        }
        b->isEmpty = entries.isEmpty();
        b->topIndex = 0;
        b->rowIndex = row;
        b->currentIndex = row;
        show(b);
    }
    std::string boardFile(const char* relative) { return fx.board().file(relative); }

    MainWindowFixture fx;
    FavouritesDb db;

private:
    DB* saved_ = nullptr;
};

// --- OK on the list screens -----------------------------------------------------------

struct OkCase {
    const char* name;
    std::function<void(OkActionsTest*)> arrange;
    QStringList calls;   // the screen operations, in order
    bool playForward;    // the now-playing screen is current afterwards
    int playSource;      // afterwards (0: not checked)
    std::function<void(OkActionsTest*)> check;
};

TEST_F(OkActionsTest, OkOnTheListScreensEntersOrPlaysTheirOwnLists)
{
    const QList<OkCase> cases = {
        {"browser: a file plays the folder from the selected row",
         [](OkActionsTest* t) { t->browse(s("/storage/usb1"), {folder("dir"), file("a"), file("b")}, 2); },
         {s("PlayForm::setPlaylist 2")}, true, 1,
         [](OkActionsTest* t) {
             // The folder's files, the selected one playing.
             ASSERT_EQ(getPlayForm()->playlist.size(), 2);
             EXPECT_EQ(getPlayForm()->currentIndex, 1);
             EXPECT_EQ(previousScreen, t->w()->browser);
         }},
        {"browser: a folder is entered",
         [](OkActionsTest* t) { t->browse(s("/storage/usb1"), {folder("dir"), file("a")}, 0); },
         {s("mainForm::savePosition"), s("mainForm::reloadList 0")}, false, 0,
         [](OkActionsTest*) { EXPECT_EQ(currentPath, s("/storage/usb1/dir")); }},
        {"browser: a row past the listed entries does nothing",
         [](OkActionsTest* t) {
             t->browse(s("/storage/usb1"), {file("a")}, 0);
             t->w()->browser->names.append(s("ghost"));
             t->w()->browser->labels.append(s("ghost"));
             t->w()->browser->rowIndex = 1;
         },
         {}, false, 0, nullptr},
        {"browser: a root is entered with the title before its underscore",
         [](OkActionsTest* t) {
             t->browse(s("/storage"), {}, 1);
             t->w()->browser->names = QStringList{s("sd1"), s("usb1")};
             t->w()->browser->labels = QStringList{s("Card_A"), s("Stick")};
             t->w()->browser->isEmpty = false;
         },
         {s("mainForm::savePosition"), s("mainForm::reloadList 0")}, false, 0,
         [](OkActionsTest*) {
             EXPECT_EQ(currentPath, s("/storage/usb1"));
             EXPECT_EQ(currentRootName, s("usb1"));
             EXPECT_EQ(folderTitle, s("Stick"));
         }},
        {"browser: an audio-CD track while the drive is busy shows busy",
         [](OkActionsTest* t) {
             t->fx.board().write("run/shm/cdbusy", "");
             currentRootName = s("audioCD");
             t->browse(s("/storage/audioCD"), {file("Track01.cdda")}, 0);
         },
         {}, false, 0, [](OkActionsTest* t) { EXPECT_TRUE(t->w()->busyForm->isVisible()); }},
        {"favourites: a song plays the favourites list, not the browser's",
         [](OkActionsTest* t) {
             folderEntries = {file("browser-song")};
             t->db.favourites = {file("fav1"), file("fav2")};
             t->show(t->w()->favouritesForm);
             t->w()->favouritesForm->reloadList();
             t->w()->favouritesForm->moveSelection(1);
             t->fx.calls().clear();
         },
         {s("PlayForm::setPlaylist 1")}, true, 2,
         [](OkActionsTest*) {
             ASSERT_EQ(getPlayForm()->playlist.size(), 2);
             EXPECT_EQ(getPlayForm()->playlist.at(1).title, s("fav2"));
         }},
        {"favourites: a folder is entered",
         [](OkActionsTest* t) {
             t->db.favourites = {folder("Albums"), file("fav1")};
             t->show(t->w()->favouritesForm);
             t->w()->favouritesForm->reloadList();
             t->fx.calls().clear();
         },
         {s("collectForm::savePosition"), s("collectForm::reloadList")}, false, 0,
         [](OkActionsTest*) { EXPECT_EQ(collectPath, s("/collect/Albums")); }},
        {"favourites while the now-playing screen is parked: plays, skips the start",
         [](OkActionsTest* t) {
             t->db.favourites = {file("fav1")};
             t->show(t->w()->favouritesForm);
             t->w()->favouritesForm->reloadList();
             playFormParked = true;
             t->fx.calls().clear();
         },
         {s("PlayForm::setPlaylist 0")}, true, 2, [](OkActionsTest*) { EXPECT_TRUE(skipRequested); }},
        {"most played: plays the screen's own list",
         [](OkActionsTest* t) {
             // Shown first: showing re-reads the play history.
             t->show(t->w()->recentForm);
             mostPlayedList[0].data = file("often");
             mostPlayedList[1].data = file("sometimes");
             mostPlayedList[2].data = file("stale-past-the-count");
             t->w()->recentForm->playedCount = 2;
             t->w()->recentForm->reloadList();
             t->w()->recentForm->moveSelection(1);
             t->fx.calls().clear();
         },
         {s("PlayForm::setPlaylist 1")}, true, 3,
         [](OkActionsTest*) {
             ASSERT_EQ(getPlayForm()->playlist.size(), 2);
             EXPECT_EQ(getPlayForm()->playlist.at(1).title, s("sometimes"));
         }},
        {"most played: an entry without a URL does not play",
         [](OkActionsTest* t) {
             t->show(t->w()->recentForm);
             mostPlayedList[0].data = file("nothing", "");
             t->w()->recentForm->playedCount = 1;
             t->w()->recentForm->reloadList();
             t->fx.calls().clear();
         },
         {}, false, 0, nullptr},
        {"most played: an empty list does nothing",
         [](OkActionsTest* t) {
             t->w()->recentForm->playedCount = 0;
             t->show(t->w()->recentForm);
             t->w()->recentForm->reloadList();
             t->fx.calls().clear();
         },
         {}, false, 0, nullptr},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlayForm* play = getPlayForm();
        if (currentScreen != nullptr)
            WindowStack::instance()->hideWindow(currentScreen);
        WindowStack::instance()->hideWindow(play);
        WindowStack::instance()->hideWindow(w()->busyForm);
        // A song that is no file on this board opens the message window.
        WindowStack::instance()->hideWindow(w()->messageForm);
        QFile::remove(QString::fromStdString(boardFile("run/shm/cdbusy")));
        playFormParked = false;
        skipRequested = false;
        collectPath = s("/collect");
        currentRootName.clear();
        play->playlist.clear();
        play->playSource = 0;
        c.arrange(this);
        fx.calls().clear();
        fx.key(10);
        EXPECT_EQ(fx.calls(), c.calls);
        EXPECT_EQ(currentScreen == play, c.playForward);
        if (c.playSource != 0) {
            EXPECT_EQ(play->playSource, c.playSource);
        }
        if (c.check)
            c.check(this);
    }
}

// --- the settings' confirmed actions ------------------------------------------------------

using Board = MainWindowFixture;

struct SettingsCase {
    const char* name;
    int row;
    bool confirm;            // OK on the confirmation (else cancel)
    std::function<void(Board&)> arrange;
    QList<int> statuses;     // exit statuses recorded
    QStringList commands;    // outside programs run
    std::function<void(Board&)> check;
};

void setChoice(MainWindow* w, bool ok)
{
    if (currentScreen == w->formatConfirmForm)
        w->formatConfirmForm->okChosen = ok;
    else if (currentScreen == w->clearDbForm)
        w->clearDbForm->okChosen = ok;
    else if (currentScreen == w->factoryResetForm)
        w->factoryResetForm->okChosen = ok;
}

std::string boardText(Board& b, const char* relative)
{
    const std::string path = b.board().file(relative);
    return ScratchDir::exists(path) ? ScratchDir::read(path) : std::string();
}

TEST(OkSettingsActions, AskFirstAndEndWithTheirStatuses)
{
    const QList<SettingsCase> cases = {
        {"factory reset puts the factory settings in place and forgets the networks", 12, true,
         [](Board& b) {
             b.board().write("root/setting.conf", "light 2\nlanguage 1\n");
             b.board().write("root/zelk/setting.conf", "light 5\nlanguage 0\n");
             b.board().write("root/zelk/wificonfig", "network={ssid=\"home\"}\n");
             settingLight = 5;
         },
         // The reset's blanking, then the shutdown's.
         {33}, {s("dd if=/dev/zero of=<board>/dev/fb0 bs=3200 count=480"), s("dd if=/dev/zero of=<board>/dev/fb0 bs=3200 count=480")},
         [](Board& b) {
             EXPECT_FALSE(ScratchDir::exists(b.board().file("root/zelk/wificonfig")));
             // The settings saved on the way down do not undo the reset.
             const std::string saved = boardText(b, "root/zelk/setting.conf");
             EXPECT_NE(saved.find("language 1"), std::string::npos) << saved;
             EXPECT_EQ(saved.find("light 5"), std::string::npos) << saved;
         }},
        {"factory reset cancelled returns to the settings", 12, false,
         [](Board& b) { b.board().write("root/zelk/wificonfig", "keep\n"); }, {}, {},
         [](Board& b) {
             EXPECT_EQ(currentScreen, b.window()->settings);
             EXPECT_TRUE(ScratchDir::exists(b.board().file("root/zelk/wificonfig")));
         }},
        {"database reset restarts the media service cleaned and ends with 0", 11, true, nullptr, {0},
         {s("/bin/bash <board>/usr/bin/restart_media_service.sh clean"), s("dd if=/dev/zero of=<board>/dev/fb0 bs=3200 count=480")},
         nullptr},
        {"database reset cancelled returns to the settings", 11, false, nullptr, {}, {},
         [](Board& b) { EXPECT_EQ(currentScreen, b.window()->settings); }},
        {"disk format runs the format script and rebuilds the roots", 9, true,
         [](Board& b) {
             b.board().write("run/shm/hdd", "/storage/Disk_sda1\n");
             b.board().write("run/shm/mountlist", "x\tDisk\t_sda1\n");
             b.board().mkdirs("storage/Disk_sda1");
         },
         {}, {s("<board>/work/mSata.sh")},
         [](Board& b) {
             EXPECT_EQ(currentScreen, b.window()->settings);
             EXPECT_EQ(storageDirs, QStringList{s("Disk_sda1")});
             EXPECT_EQ(storageLabels, QStringList{s("Disk")});
         }},
        {"disk format cancelled runs nothing", 9, false, nullptr, {}, {},
         [](Board& b) { EXPECT_EQ(currentScreen, b.window()->settings); }},
        {"firmware update found: ends with 10", 10, true,
         [](Board& b) { b.board().write("run/shm/Z1_4.2.upd", "image"); }, {10},
         {s("/bin/sh <board>/root/findupdate.sh"), s("dd if=/dev/zero of=<board>/dev/fb0 bs=3200 count=480")}, nullptr},
        {"no firmware update: the settings stay", 10, true, nullptr, {}, {s("/bin/sh <board>/root/findupdate.sh")},
         [](Board& b) { EXPECT_EQ(currentScreen, b.window()->settings); }},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        if (c.arrange)
            c.arrange(b);
        WindowStack::instance()->hideWindow(getHomeScreen());
        WindowStack::instance()->showWindow(b.window()->settings);
        currentScreen = b.window()->settings;
        b.window()->settings->currentRow = c.row;
        b.key(10);
        if (currentScreen != b.window()->settings && currentScreen != b.window()->updateWindow) {
            setChoice(b.window(), c.confirm);
            b.key(10);
        } else if (currentScreen == b.window()->updateWindow) {
            b.key(10);
        }
        EXPECT_EQ(b.exitStatuses(), c.statuses);
        QStringList run = b.commands();
        run.removeAll(s("<board>/work/killapp.sh"));
        run.removeAll(s("pkill wpa_supplicant"));
        EXPECT_EQ(run, c.commands);
        if (c.check)
            c.check(b);
    }
}

// --- the favourite key ----------------------------------------------------------------------

TEST_F(OkActionsTest, FavouriteKeyInTheBrowserTogglesFilesWithAToast)
{
    browse(s("/storage/usb1"), {folder("dir"), file("song")}, 1);
    fx.key(70);
    ASSERT_NE(toastWindow(), nullptr);
    EXPECT_EQ(toastWindow()->text(), s("Add music to favorites"));
    EXPECT_TRUE(db.ids.contains(s("song-id")));
    fx.key(70);
    EXPECT_EQ(toastWindow()->text(), s("Remove music from favorites"));
    EXPECT_FALSE(db.ids.contains(s("song-id")));
    db.addResult = -1;
    fx.key(70);
    EXPECT_EQ(toastWindow()->text(), s("Add music to favorites fails"));

    // A folder: nothing asked, no toast.
    toastWindow()->setText(QString());
    browse(s("/storage/usb1"), {folder("dir"), file("song")}, 0);
    db.addResult = 0;
    fx.key(70);
    EXPECT_TRUE(db.ids.isEmpty());
    EXPECT_TRUE(toastWindow()->text().isEmpty());
}

TEST_F(OkActionsTest, FavouriteKeyOnTheFavouritesRemovesTheirOwnSelectedEntry)
{
    folderEntries = {file("browser-song")};
    db.favourites = {file("fav1"), file("fav2")};
    db.ids = {s("fav1-id"), s("fav2-id")};
    show(w()->favouritesForm);
    w()->favouritesForm->reloadList();
    w()->favouritesForm->moveSelection(1);
    fx.key(99);
    EXPECT_EQ(db.removed, QStringList{s("fav2-id")});
}

TEST_F(OkActionsTest, FavouriteKeyOnTheNowPlayingScreen)
{
    PlayForm* play = getPlayForm();
    // A CD track played from the browser is never a favourite.
    play->playlist = {file("Track01", "/storage/audioCD/Track01.cdda")};
    play->currentIndex = 0;
    play->playSource = 1;
    playingUrl = s("/storage/audioCD/Track01.cdda");
    w()->favouritePlayingEntry();
    EXPECT_TRUE(db.ids.isEmpty());
    // A stick's song toggles.
    play->playlist = {file("song")};
    playingUrl = play->playlist.at(0).url;
    w()->favouritePlayingEntry();
    EXPECT_TRUE(db.ids.contains(s("song-id")));

    // A favourite from "/collect" playing from the favourites: it stops and
    // the favourites come back.
    show(w()->favouritesForm);
    previousScreen = w()->favouritesForm;
    WindowStack::instance()->showWindow(play);
    currentScreen = play;
    play->playlist = {file("fav", "/collect/fav.flac")};
    play->currentIndex = 0;
    play->playSource = 2;
    playingUrl = s("/collect/fav.flac");
    db.ids.insert(s("fav-id"));
    fx.calls().clear();
    w()->favouritePlayingEntry();
    EXPECT_TRUE(fx.calls().contains(s("PlayForm::stopPlayback")));
    // The stopped favourite is the one removed, and the list re-read.
    EXPECT_EQ(db.removed, QStringList{s("fav-id")});
    EXPECT_TRUE(fx.calls().contains(s("collectForm::reloadList")));
    EXPECT_EQ(currentScreen, w()->favouritesForm);
    EXPECT_FALSE(play->isVisible());
}

// --- audio-CD rips ------------------------------------------------------------------------

struct RipCase {
    const char* name;
    QString title;     // the track's name as its track file gave it
    QString target;    // "" when refused
};

TEST(CdRipName, HostileTitlesAreRefused)
{
    const QList<RipCase> cases = {
        {"a track file name", s("Track01.cdda"), s("Track01.wav")},
        {"its line end stripped", s("Track01.cdda\r\n"), s("Track01.wav")},
        {"a title without the extension", s("Blue in Green"), s("Blue in Green.wav")},
        {"spaces, quotes and shell characters are fine without a shell", s("a'b\"; rm -rf $(x)"),
         s("a'b\"; rm -rf $(x).wav")},
        {"a slash", s("../../etc/passwd"), QString()},
        {"a slash in the middle", s("a/b.cdda"), QString()},
        {"dot", s("."), QString()},
        {"dot dot", s(".."), QString()},
        {"dot dot with a line end", s("..\n"), QString()},
        {"nul", QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), QString()},
        {"empty", QString(), QString()},
    };
    for (const RipCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cdRipTargetName(c.title), c.target);
    }
}

TEST_F(OkActionsTest, CdRipCopiesOneTrackSafelyIntoTheFavouritesFolder)
{
    fx.board().write("run/shm/hdd", "/storage/Disk_sda1\n");
    const QList<RipCase> cases = {
        {"the second track", s("Track02.cdda"), s("<board>/work/cdcopy.sh 2 <board>/collect/Track02.wav")},
        {"a title climbing out of the folder", s("../../../root/zelk/setting.conf"), QString()},
        {"a title that is a parent folder", s(".."), QString()},
        {"a title holding nul", QString(QStringLiteral("x") + QChar(0) + QStringLiteral(".cdda")), QString()},
    };
    for (const RipCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListData first = file("Track01.cdda");
        ListData second = file("ignored");
        second.title = c.title;
        browse(s("/storage/audioCD"), {first, second}, 1);
        fx.runner().calls(); // (only the new ones below)
        const int before = fx.commands().size();
        fx.key(67);
        const QStringList run = fx.commands().mid(before);
        if (c.target.isEmpty())
            EXPECT_TRUE(run.isEmpty()) << run.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_EQ(run, QStringList{c.target});
    }
}

struct RipStateCase {
    const char* name;
    std::function<void(OkActionsTest*)> arrange;
    QStringList commands;
    bool busy;
};

TEST_F(OkActionsTest, CdRipWaitsForTheDriveAndNeedsTheInternalDisk)
{
    const QList<RipStateCase> cases = {
        {"drive busy", [](OkActionsTest* t) { t->fx.board().write("run/shm/cdbusy", ""); }, {}, true},
        {"no internal disk", [](OkActionsTest* t) { QFile::remove(QString::fromStdString(t->boardFile("run/shm/hdd"))); },
         {}, false},
        {"the CD plays in the background",
         [](OkActionsTest*) {
             playFormParked = true;
             playingUrl = s("/storage/AUDIOCD/Track05.cdda");
         },
         {}, true},
        {"the whole disc from the root",
         [](OkActionsTest* t) {
             t->browse(s("/storage"), {}, 0);
             t->w()->browser->names = QStringList{s("audioCD")};
             t->w()->browser->labels = QStringList{s("audioCD")};
             t->w()->browser->isEmpty = false;
         },
         {s("<board>/work/discCopy.sh")}, false},
        {"another root: nothing",
         [](OkActionsTest* t) {
             t->browse(s("/storage"), {}, 0);
             t->w()->browser->names = QStringList{s("usb1")};
             t->w()->browser->labels = QStringList{s("usb1")};
             t->w()->browser->isEmpty = false;
         },
         {}, false},
        {"the whole disc without an internal disk: nothing",
         [](OkActionsTest* t) {
             QFile::remove(QString::fromStdString(t->boardFile("run/shm/hdd")));
             t->browse(s("/storage"), {}, 0);
             t->w()->browser->names = QStringList{s("audioCD")};
             t->w()->browser->labels = QStringList{s("audioCD")};
             t->w()->browser->isEmpty = false;
         },
         {}, false},
    };
    for (const RipStateCase& c : cases) {
        SCOPED_TRACE(c.name);
        fx.board().write("run/shm/hdd", "/storage/Disk_sda1\n");
        QFile::remove(QString::fromStdString(boardFile("run/shm/cdbusy")));
        WindowStack::instance()->hideWindow(w()->busyForm);
        playFormParked = false;
        playingUrl.clear();
        browse(s("/storage/audioCD"), {file("Track01.cdda")}, 0);
        c.arrange(this);
        const int before = fx.commands().size();
        fx.key(102);
        EXPECT_EQ(fx.commands().mid(before), c.commands);
        EXPECT_EQ(w()->busyForm->isVisible(), c.busy);
    }
}

} // namespace
