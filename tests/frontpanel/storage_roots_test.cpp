// sanitizer: no-thread the main window's key-server link is a QTcpSocket on the event loop
// Storage roots from "/storage" and the mount list, device changes (trees
// coming and going, symbolic links, signal storms), the data CD's label, the
// board's line files and the last play restored at start-up.
#include "BoardLines.h"
#include "DeviceChangeSignal.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "PlayForm.h"
#include "ProgramState.h"
#include "Translate.h"
#include "WindowStack.h"
#include "firstWin.h"
#include "mainForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

// The label table test passes Chinese, Japanese and Korean text, so the bytes have to be read as
// UTF-8.
QString s(const char* text) { return QString::fromUtf8(text); }

// The members are public because the lambdas of the case table call link() and remove() through a
// pointer to this class.
class StorageRootsTest : public ::testing::Test {
public:
    MainWindowFixture fx;
    MainWindow* w() { return fx.window(); }
    std::string file(const char* relative) { return fx.board().file(relative); }
    // Both names are below the board root. symlink() does not require its target to exist, which
    // is how the dangling link is made.
    void link(const char* target, const char* name)
    {
        ASSERT_EQ(::symlink(file(target).c_str(), file(name).c_str()), 0) << name;
    }
    // The result is not checked, so a folder that does not exist can be passed; the case loop does
    // that with "elsewhere".
    void remove(const char* relative) { QDir(QString::fromStdString(file(relative))).removeRecursively(); }
};

// The three ways of the main window to rebuild the roots. They differ in how they label folders
// and in what they keep when there is no mount list.
enum class Rebuild { Timeout, DeviceChange, Scan };

struct RootCase {
    const char* name;
    // Gets the fixture as well as the board, since links and removals go through the fixture's
    // helpers.
    std::function<void(StorageRootsTest*, const ScratchDir&)> arrange;
    Rebuild rebuild;
    QStringList dirs;
    // Can be shorter than dirs: folders kept without a mount line have no label.
    QStringList labels;
};

TEST_F(StorageRootsTest, RootsFollowTheFoldersAndTheMountList)
{
    const QList<RootCase> cases = {
        {"label and suffix give the folder name",
         [](StorageRootsTest*, const ScratchDir& b) {
             // The second and third tab-separated fields join to the folder name, "MyDisk" and
             // "_sda1" here, and the second alone is the label. The line ends in a tab and "ext",
             // a fourth field that changes nothing.
             b.mkdirs("storage/MyDisk_sda1");
             b.write("run/shm/mountlist", "/dev/sda1\tMyDisk\t_sda1\text\n");
         },
         Rebuild::Timeout, {s("MyDisk_sda1")}, {s("MyDisk")}},
        {"a folder listed twice is a root twice",
         [](StorageRootsTest*, const ScratchDir& b) {
             b.mkdirs("storage/AB");
             // "A" with "B" and "AB" with an empty suffix both give the folder AB, so it is listed
             // once for each line, with that line's label.
             b.write("run/shm/mountlist", "x\tA\tB\nx\tAB\t\n");
         },
         Rebuild::DeviceChange, {s("AB"), s("AB")}, {s("A"), s("AB")}},
        {"a folder without a mount line is dropped while others exist",
         [](StorageRootsTest*, const ScratchDir& b) {
             b.mkdirs("storage/usb1");
             b.mkdirs("storage/stray");
             // Only "usb" with "1" matches a folder; nothing names "stray".
             b.write("run/shm/mountlist", "x\tusb\t1\n");
         },
         Rebuild::Timeout, {s("usb1")}, {s("usb")}},
        {"the audio CD and the network shares carry their own names",
         [](StorageRootsTest*, const ScratchDir& b) {
             b.mkdirs("storage/audioCD");
             b.mkdirs("storage/Network");
             b.mkdirs("storage/usb1");
             // The list names only usb1, yet the other two stay. The expected order is by folder
             // name with capitals first, and the labels follow it.
             b.write("run/shm/mountlist", "x\tusb\t1\n");
         },
         Rebuild::DeviceChange, {s("Network"), s("audioCD"), s("usb1")}, {s("Network"), s("audioCD"), s("usb")}},
        {"no mount list: the rebuild keeps every folder unlabelled",
         [](StorageRootsTest*, const ScratchDir& b) {
             b.mkdirs("storage/usb1");
             // Without a list usb1 is kept but gets no label, so one label stands against two
             // folders.
             b.mkdirs("storage/audioCD");
         },
         Rebuild::Timeout, {s("audioCD"), s("usb1")}, {s("audioCD")}},
        {"no mount list: a device change keeps only the CD and the shares",
         [](StorageRootsTest*, const ScratchDir& b) {
             b.mkdirs("storage/usb1");
             b.mkdirs("storage/audioCD");
             // Much the same tree as in the case before, but the device change drops usb1, which
             // the timed rebuild keeps.
             b.mkdirs("storage/Network");
         },
         Rebuild::DeviceChange, {s("Network"), s("audioCD")}, {s("Network"), s("audioCD")}},
        {"short lines are skipped, empty fields count, a last line keeps its last character",
         [](StorageRootsTest*, const ScratchDir& b) {
             b.mkdirs("storage/Plain");
             b.mkdirs("storage/disk2");
             // The first line has two fields and the next is empty, so both are skipped. "Plain"
             // counts with an empty first and third field. The last line has no line feed, and its
             // suffix must stay "2" to match disk2.
             b.write("run/shm/mountlist", "only\ttwo\n\n\tPlain\t\nx\tdisk\t2");
         },
         Rebuild::DeviceChange, {s("Plain"), s("disk2")}, {s("Plain"), s("disk")}},
        {"a carriage return stays part of the suffix",
         [](StorageRootsTest*, const ScratchDir& b) {
             b.mkdirs("storage/usb1");
             // The suffix is "1" with the carriage return, and the joined name does not match the
             // folder usb1, so no root is left.
             b.write("run/shm/mountlist", "x\tusb\t1\r\n");
         },
         Rebuild::DeviceChange, {}, {}},
        {"links to folders are roots, links to files and dangling links are not",
         [](StorageRootsTest* t, const ScratchDir& b) {
             // The targets lie outside the storage folder, so they can become roots only through
             // the links.
             b.mkdirs("elsewhere/disk");
             b.write("elsewhere/file", "x");
             b.mkdirs("storage");
             t->link("elsewhere/disk", "storage/linked");
             t->link("elsewhere/file", "storage/filelink");
             t->link("elsewhere/gone", "storage/dangling");
         },
         Rebuild::Timeout, {s("linked")}, {}},
        {"the scan at start-up labels the roots with their folder names",
         [](StorageRootsTest*, const ScratchDir& b) {
             b.mkdirs("storage/usb1");
             b.mkdirs("storage/sd1");
             // The list would give the labels "sd" and "usb", but this scan takes the whole folder
             // names.
             b.write("run/shm/mountlist", "x\tusb\t1\nx\tsd\t1\n");
         },
         Rebuild::Scan, {s("sd1"), s("usb1")}, {s("sd1"), s("usb1")}},
        {"no storage folder: no roots", [](StorageRootsTest* t, const ScratchDir&) { t->remove("storage"); },
         Rebuild::DeviceChange, {}, {}},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty storage folder without a mount list, so nothing of the
        // case before can count as a root. The last case removes the folder again in its own step.
        remove("storage");
        remove("elsewhere");
        QFile::remove(QString::fromStdString(file("run/shm/mountlist")));
        fx.board().mkdirs("storage");
        c.arrange(this, fx.board());
        if (c.rebuild == Rebuild::Timeout)
            w()->timeoutscanrootdir();
        else if (c.rebuild == Rebuild::DeviceChange)
            w()->onDeviceChange();
        else
            w()->scanrootdir();
        // Both lists are program-wide and still hold the roots of the case before, so an empty
        // expectation also shows that old roots are cleared.
        EXPECT_EQ(storageDirs, c.dirs);
        EXPECT_EQ(storageLabels, c.labels);
    }
}

TEST_F(StorageRootsTest, DevicesComingAndGoingReachTheBrowserAtItsRoot)
{
    // Both devices are in the mount list from the start, so from here on only the folders decide
    // which roots exist.
    fx.board().write("run/shm/mountlist", "x\tusb\t1\nx\tsd\t1\n");
    fx.board().mkdirs("storage/usb1");
    w()->scanrootdir();
    // The path is set before the reload, which lists whatever currentPath names at that moment.
    currentPath = s("/storage");
    WindowStack::instance()->showWindow(w()->browser);
    currentScreen = w()->browser;
    w()->browser->reloadList(0);
    ASSERT_EQ(w()->browser->names, QStringList{s("usb1")});

    // A card appears: the browser's device-change slot re-reads the root.
    fx.board().mkdirs("storage/sd1/music");
    w()->onDeviceChange();
    // The reload may need the event loop, so the browser is polled for up to ten seconds instead
    // of being checked at once.
    EXPECT_TRUE(processEventsUntil([&] { return w()->browser->names.size() == 2; }, 10000));
    EXPECT_EQ(w()->browser->names, (QStringList{s("sd1"), s("usb1")}));
    EXPECT_EQ(w()->previousRootCount, 2);

    // The stick goes away while the browser shows a folder of the card.
    currentPath = s("/storage/sd1/music");
    // The browser stands inside sd1, so removing usb1 must shorten the roots without touching the
    // folder on screen.
    remove("storage/usb1");
    w()->onDeviceChange();
    EXPECT_EQ(storageDirs, QStringList{s("sd1")});

    // A changed count reloads the browser only while it shows the root.
    fx.calls().clear();
    // The number of roots goes from 1 to 2, but the path is inside the card, so the log must show
    // no reload.
    fx.board().mkdirs("storage/usb1");
    w()->timeoutscanrootdir();
    EXPECT_FALSE(fx.calls().contains(s("mainForm::reloadList 0")));
    currentPath = s("/storage");
    // Now the number falls from 2 to 1 with the browser at the root, and the same call must reload
    // it.
    remove("storage/usb1");
    w()->timeoutscanrootdir();
    EXPECT_TRUE(fx.calls().contains(s("mainForm::reloadList 0")));
    // The log is emptied again, or the reload just recorded would be taken for one of the next
    // call.
    fx.calls().clear();
    w()->timeoutscanrootdir(); // same count: no reload
    EXPECT_FALSE(fx.calls().contains(s("mainForm::reloadList 0")));
}

TEST_F(StorageRootsTest, SignalStormsEndWithTheRootsOfTheLastTree)
{
    fx.board().write("run/shm/mountlist", "x\tusb\t1\nx\tsd\t1\n");
    int rescans = 0;
    DeviceChangeSignal signal([&] {
        w()->onDeviceChange();
        ++rescans;
    });
    // Has to hold before the first raise(): without a handler, SIGUSR1 ends the whole test
    // process.
    ASSERT_TRUE(signal.isInstalled());
    for (int round = 0; round < 20; ++round) {
        // Even rounds create the folder and odd ones remove it. The last round is 19, so usb1 is
        // gone when the loop ends.
        if (round % 2 == 0)
            fx.board().mkdirs("storage/usb1");
        else
            remove("storage/usb1");
        // Ten signals arrive before events are processed. They may be merged into fewer rescans.
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(::raise(SIGUSR1), 0);
        QCoreApplication::processEvents();
    }
    fx.board().mkdirs("storage/sd1");
    // The count is taken after the last change to the tree, so the wait below ends only with a
    // rescan that has seen sd1.
    const int before = rescans;
    ASSERT_EQ(::raise(SIGUSR1), 0);
    ASSERT_TRUE(processEventsUntil([&] { return rescans > before; }, 30000));
    // 20 rounds of 10 signals and the final one make 201, so a signal may cause at most one
    // rescan.
    EXPECT_LE(rescans, 201);
    EXPECT_EQ(storageDirs, QStringList{s("sd1")});
    // The label comes from the mount list's "sd" and "1"; its usb line has no folder any more and
    // adds nothing.
    EXPECT_EQ(storageLabels, QStringList{s("sd")});
}

struct DataCdCase {
    const char* name;
    const char* content; // null: no file
    const char* expected;
};

TEST_F(StorageRootsTest, DataCdLabelIsTheFirstLineWithoutItsLineFeed)
{
    // The order of the cases matters: the empty file is expected to leave the "MyCD" of the case
    // before it. A leading "/storage/" is cut off, while other paths are kept whole.
    const QList<DataCdCase> cases = {
        {"a described disc", "/storage/MyCD\nsecond\n", "MyCD"},
        {"no line feed: the last character stays", "/storage/MyCD", "MyCD"},
        {"an empty file leaves the name", "", "MyCD"},
        {"no file empties the name", nullptr, ""},
        {"a path elsewhere stays whole", "/media/cd1\n", "/media/cd1"},
    };
    for (const DataCdCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the null case would still find the file of the case before.
        QFile::remove(QString::fromStdString(file("run/shm/dataCD")));
        if (c.content != nullptr)
            fx.board().write("run/shm/dataCD", c.content);
        w()->getdatacdlabel();
        EXPECT_EQ(dataCdName, s(c.expected));
    }
}

TEST(BoardLines, OnlyATrailingLineFeedIsDropped)
{
    ScratchDir dir;
    dir.write("lines", "first\nsecond\r\nlast");
    QList<QByteArray> lines;
    // The carriage return of the second line is data and stays, and so does the final "t" of the
    // line that has no line feed.
    ASSERT_EQ(readLines(QString::fromStdString(dir.file("lines")), 128, &lines), 0);
    EXPECT_EQ(lines, (QList<QByteArray>{"first", "second\r", "last"}));
    // Lines longer than the limit come in pieces, none lost.
    dir.write("long", std::string(10, 'a') + "\n");
    ASSERT_EQ(readLines(QString::fromStdString(dir.file("long")), 4, &lines), 0);
    // Ten characters with a limit of 4 give pieces of 4, 4 and 2, and the line feed makes no piece
    // of its own. The three lines of the first call are gone, so the list is refilled, not
    // extended.
    EXPECT_EQ(lines, (QList<QByteArray>{"aaaa", "aaaa", "aa"}));
    QString error;
    // A file that cannot be opened gives -1 and a text in the optional last argument.
    EXPECT_EQ(readLines(QString::fromStdString(dir.file("missing")), 4, &lines, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(StorageRootsTest, LabelTableKeepsTheLastCharacterOfALastLineWithoutLineFeed)
{
    // One row for each line, with the columns Chinese, English, Japanese and Korean. The second
    // row ends without a line feed, so its Korean text is the one that could lose a character.
    fx.board().write("root/labeltext", "音乐\tMusic\t音楽\t음악\n收藏\tFavorites\tお気に入り\t즐겨찾기");
    // The lists are emptied so that the checks see only the two rows of this file.
    chineseLabels.clear();
    englishLabels.clear();
    japaneseLabels.clear();
    koreanLabels.clear();
    EXPECT_EQ(loadLabelTable(), 2);
    EXPECT_EQ(koreanLabels, (QStringList{s("음악"), s("즐겨찾기")}));
    EXPECT_EQ(englishLabels.value(0), s("Music"));
}

// The last playlist as the now-playing screen saves it: two entries.
void writeLastPlaylist(const ScratchDir& board)
{
    std::string xml = "<?xml version='1.0' encoding='utf-8' ?><Playlist>\r\n";
    // The same text serves as name, file name and ObjectId, while Id stays empty. "first-id"
    // becomes entry 0 and "second-id" entry 1.
    for (const char* id : {"first-id", "second-id"})
        xml += std::string("<item><Name>") + id + "</Name><Url>/storage/usb1/" + id +
               ".flac</Url><ObjectId>" + id + "</ObjectId><Id></Id></item>\r\n";
    xml += "</Playlist>\r\n";
    board.write("root/zelk/LastPlaylist.xml", xml);
}

// One start-up: the autoplay setting and the last play file go in, the screen in front and the
// playlist's current entry come out.
struct RestoreCase {
    const char* name;
    int autoplay;
    const char* lastPlayFile; // null: none
    bool forward;             // the now-playing screen comes forward
    int index;                // its current entry afterwards (-1: not checked)
};

TEST_F(StorageRootsTest, LastPlayIsRestoredAtStartUpOnlyWithAutoplay)
{
    const QList<RestoreCase> cases = {
        {"autoplay on: the last entry, by its identifier", 1, "second-id\n", true, 1},
        {"autoplay on, no line feed: the identifier is whole", 1, "second-id", true, 1},
        {"autoplay off: only the playlist", 0, "second-id\n", false, -1},
        {"no last play file", 1, nullptr, false, -1},
        {"an empty last play file", 1, "", false, -1},
    };
    // Written once, since each case expects the same two entries, also those that do not bring the
    // playlist forward.
    writeLastPlaylist(fx.board());
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(QString::fromStdString(file("root/zelk/lastplayfile")));
        if (c.lastPlayFile != nullptr)
            fx.board().write("root/zelk/lastplayfile", c.lastPlayFile);
        settingAutoplay = static_cast<uint8_t>(c.autoplay);
        PlayForm* play = getPlayForm();
        // Undoes a restore by the case before: the home screen is in front again and no previous
        // screen is set.
        WindowStack::instance()->hideWindow(play);
        WindowStack::instance()->showWindow(getHomeScreen());
        currentScreen = getHomeScreen();
        previousScreen = nullptr;
        // The index is made invalid, so the 1 expected later cannot be left over from an earlier
        // case. It also differs from 0, so simply starting at the first entry would not pass.
        play->currentIndex = -1;
        w()->restoreLastPlay(0, true);
        // The playlist is loaded in each case; autoplay and the last play file decide only whether
        // its screen comes forward.
        EXPECT_EQ(play->playlist.size(), 2);
        EXPECT_EQ(currentScreen == play, c.forward);
        if (c.forward) {
            // The home screen must be recorded as the previous one and be hidden, not just
            // covered.
            EXPECT_EQ(previousScreen, getHomeScreen());
            EXPECT_FALSE(getHomeScreen()->isVisible());
        }
        if (c.index >= 0) {
            EXPECT_EQ(play->currentIndex, c.index);
        }
    }
}

} // namespace
