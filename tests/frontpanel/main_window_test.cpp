// sanitizer: no-thread the window's key-server link and timers run on the Qt event loop
// The main window over a temporary board root: flag files to status icons,
// the idle ticks, player events through OnEvent_QT and the next tick, the
// firmware file, the shutdown with its exit statuses, SIGUSR1, battery
// levels, the message window, the toast and the label table.
#include "DeviceChangeSignal.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageForm.h"
#include "PlayForm.h"
#include "ProgramState.h"
#include "Settings.h"
#include "StatusIcons.h"
#include "Translate.h"
#include "ConfirmDialogs.h"
#include "RecentForm.h"
#include "collectForm.h"
#include "mainForm.h"
#include "NoticePopups.h"
#include "firstWin.h"
#include "updateWin.h"
#include "volumnWin.h"

#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <thread>

namespace {

using Role = StatusIconRow::Role;

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowFixture fx;
    PlayForm* play() { return getPlayForm(); }
    QWidget* home() { return getHomeScreen(); }
    QString icon(Role role) { return getHomeScreen()->statusIcons->iconPath(role); }
};

// --- status icons -------------------------------------------------------------

struct IconCase {
    const char* name;
    std::function<void(const ScratchDir&)> arrange;
    Role role;
    const char* picture; // "" cleared
};

TEST_F(MainWindowTest, FlagFilesGiveTheStatusIcons)
{
    const IconCase cases[] = {
        {"no link", [](const ScratchDir&) {}, StatusIconRow::Link, ""},
        {"wired", [](const ScratchDir& b) { b.write("run/shm/eth0", ""); }, StatusIconRow::Link,
         "/root/image/lan.png"},
        {"wireless", [](const ScratchDir& b) { b.write("run/shm/wlan0", ""); }, StatusIconRow::Link,
         "/root/image/wifiicon.png"},
        {"both: wireless wins",
         [](const ScratchDir& b) { b.write("run/shm/eth0", ""); b.write("run/shm/wlan0", ""); },
         StatusIconRow::Link, "/root/image/wifiicon.png"},
        {"share", [](const ScratchDir& b) { b.mkdirs("storage/Network"); }, StatusIconRow::Share,
         "/root/image/sambaicon.png"},
        {"no share", [](const ScratchDir&) {}, StatusIconRow::Share, ""},
        {"usb", [](const ScratchDir& b) { b.write("run/shm/usb", ""); b.mkdirs("storage/audioCD"); },
         StatusIconRow::Storage, "/root/image/usbs.png"},
        {"audio cd", [](const ScratchDir& b) { b.mkdirs("storage/audioCD"); }, StatusIconRow::Storage,
         "/root/image/audiocdicon.png"},
        {"data cd",
         [](const ScratchDir& b) {
             b.mkdirs("storage/dataCD");
             b.write("run/shm/dataCD", "/storage/dataCD\n");
         },
         StatusIconRow::Storage,
         "/root/image/datacdicon.png"},
        {"no storage", [](const ScratchDir&) {}, StatusIconRow::Storage, ""},
        {"cd busy", [](const ScratchDir& b) { b.write("run/shm/cdbusy", ""); }, StatusIconRow::CdBusy,
         "/root/image/cdicon.png"},
        {"sd card", [](const ScratchDir& b) { b.write("run/shm/tf", ""); }, StatusIconRow::Sd,
         "/root/image/sd.png"},
        {"volume 0 is mute", [](const ScratchDir&) { settingVolume = 0; }, StatusIconRow::Mute,
         "/root/image/mute.png"},
        {"volume on", [](const ScratchDir&) {}, StatusIconRow::Mute, ""},
        {"external clock locked",
         [](const ScratchDir& b) {
             settingExternalClock = 1;
             b.write("sys/class/gpio/gpio90/value", "0\n");
             b.write("sys/class/gpio/gpio121/value", "1\n");
         },
         StatusIconRow::Clock, "/root/image/use_external_clock.png"},
        {"external clock missing",
         [](const ScratchDir& b) {
             settingExternalClock = 1;
             b.write("sys/class/gpio/gpio90/value", "0\n");
             b.write("sys/class/gpio/gpio121/value", "0\n");
         },
         StatusIconRow::Clock, "/root/image/no_external_clock.png"},
        {"internal clock", [](const ScratchDir&) { settingExternalClock = 0; }, StatusIconRow::Clock, ""},
    };
    for (const IconCase& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowFixture local;
        c.arrange(local.board());
        // The data CD's name comes from its description, read on a device change.
        local.window()->getdatacdlabel();
        currentScreen = getHomeScreen();
        local.window()->changepixmap();
        EXPECT_EQ(getHomeScreen()->statusIcons->iconPath(c.role), QLatin1String(c.picture));
        EXPECT_EQ(getPlayForm()->statusIcons->iconPath(c.role), QLatin1String(c.picture));
    }
}

TEST_F(MainWindowTest, IconsWaitWhileAnotherScreenIsCurrentButLinkFlagsFollow)
{
    fx.board().write("run/shm/usb", "");
    fx.board().write("run/shm/eth0", "");
    currentScreen = fx.window()->settings;
    fx.window()->changepixmap();
    EXPECT_EQ(icon(StatusIconRow::Storage), QString());
    EXPECT_EQ(icon(StatusIconRow::Link), QString());
    EXPECT_TRUE(wiredLinkUp);
    currentScreen = play();
    fx.window()->changepixmap();
    EXPECT_EQ(icon(StatusIconRow::Storage), QStringLiteral("/root/image/usbs.png"));
    EXPECT_EQ(icon(StatusIconRow::Link), QStringLiteral("/root/image/lan.png"));
    ::remove(fx.board().file("run/shm/eth0").c_str());
    fx.window()->changepixmap();
    EXPECT_EQ(icon(StatusIconRow::Link), QString());
    EXPECT_FALSE(wiredLinkUp);
}

// --- ticks ----------------------------------------------------------------------------

TEST_F(MainWindowTest, ParkedNowPlayingScreenComesBackAfterTenTicks)
{
    currentScreen = fx.window()->settings;
    playFormParked = true;
    parkedCountdown = 10;
    for (int i = 0; i < 9; ++i)
        fx.window()->login();
    EXPECT_EQ(currentScreen, fx.window()->settings);
    fx.window()->login();
    EXPECT_EQ(currentScreen, play());
    EXPECT_EQ(previousScreen, fx.window()->settings);
    EXPECT_FALSE(playFormParked);
    EXPECT_TRUE(play()->isVisibleTo(fx.window()));
}

TEST_F(MainWindowTest, AutomaticBacklightOffRestsAtZeroUntilAKey)
{
    const std::string brightness = fx.board().file("sys/devices/backlight.2/backlight/backlight.2/brightness");
    autoBacklightHours = 1;
    settingLight = 3;
    backlightOffCountdown = 2;
    fx.window()->login();
    EXPECT_EQ(screenDark, 0);
    fx.window()->login();
    EXPECT_EQ(screenDark, 1);
    EXPECT_EQ(ScratchDir::read(brightness), "0\n");
    fx.window()->login();
    EXPECT_EQ(backlightOffCountdown, 0);
    // The next key re-arms the countdown, restores the light and is consumed.
    currentScreen = home();
    fx.key(131);
    EXPECT_EQ(backlightOffCountdown, 3600);
    EXPECT_EQ(ScratchDir::read(brightness), "200\n");
    EXPECT_EQ(getHomeScreen()->selectedEntry, 0);
    // The screen was dark: the key after that only wakes it.
    fx.key(131);
    EXPECT_EQ(screenDark, 0);
    EXPECT_EQ(getHomeScreen()->selectedEntry, 0);
    fx.key(131);
    EXPECT_EQ(getHomeScreen()->selectedEntry, 1);
}

TEST_F(MainWindowTest, AutomaticPowerOffShutsDownWithStatusFive)
{
    fx.board().write("root/poweroff.bin", "PICTURE");
    fx.board().write("dev/fb0", "");
    autoShutdownHours = 1;
    powerOffCountdown = 3;
    fx.window()->login();
    fx.window()->login();
    EXPECT_TRUE(fx.exitStatuses().isEmpty());
    fx.window()->login();
    EXPECT_EQ(fx.exitStatuses(), QList<int>{5});
    EXPECT_TRUE(shuttingDown);
    EXPECT_EQ(ScratchDir::read(fx.board().file("dev/fb0")), "PICTURE");
    EXPECT_EQ(ScratchDir::read(fx.board().file("sys/devices/backlight.2/backlight/backlight.2/brightness")), "0\n");
    // Resting at 0: no second shutdown.
    fx.window()->login();
    EXPECT_EQ(fx.exitStatuses(), QList<int>{5});
}

// --- player events -------------------------------------------------------------------------

NowPlayingInfo entry(const char* url)
{
    NowPlayingInfo info;
    std::snprintf(info.url, sizeof info.url, "%s", url);
    info.isLocal = 1;
    return info;
}

TEST_F(MainWindowTest, StartEventBringsTheNowPlayingScreenAtTheNextTick)
{
    currentScreen = fx.window()->browser;
    const NowPlayingInfo info = entry("/storage/usb1/a.flac");
    fx.window()->OnEvent_QT(0, &info);
    EXPECT_EQ(playingUrl, QStringLiteral("/storage/usb1/a.flac"));
    EXPECT_TRUE(isPlaying);
    EXPECT_EQ(currentScreen, fx.window()->browser);
    fx.window()->checkplayevent();
    EXPECT_EQ(currentScreen, play());
    EXPECT_EQ(previousScreen, fx.window()->browser);
    EXPECT_EQ(pendingPlayEvent, -1);
}

TEST_F(MainWindowTest, StartEventLeavesTheScreensWhenParkedOrSkipping)
{
    const NowPlayingInfo info = entry("/storage/usb1/b.flac");
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "parked" : "after previous/next");
        currentScreen = fx.window()->settings;
        playFormParked = variant == 0;
        skipRequested = variant == 1;
        fx.window()->OnEvent_QT(0, &info);
        fx.window()->checkplayevent();
        EXPECT_EQ(currentScreen, fx.window()->settings);
        EXPECT_FALSE(playFormParked);
        EXPECT_FALSE(skipRequested);
    }
}

TEST_F(MainWindowTest, FailureRemovesThePlaylistFlagAndGoesBack)
{
    fx.board().write("run/shm/playlist", "x");
    previousScreen = fx.window()->favouritesForm;
    currentScreen = play();
    parkedCountdown = 3;
    fx.window()->OnEvent_QT(1, 0);
    EXPECT_FALSE(ScratchDir::exists(fx.board().file("run/shm/playlist")));
    EXPECT_EQ(parkedCountdown, 10);
    EXPECT_FALSE(isPlaying);
    fx.window()->checkplayevent();
    EXPECT_EQ(currentScreen, fx.window()->favouritesForm);
}

TEST_F(MainWindowTest, FinishedWithAnEmptyPlaylistStopsAndGoesBack)
{
    previousScreen = home();
    currentScreen = play();
    play()->playlist.clear();
    fx.window()->OnEvent_QT(2, 1);
    EXPECT_EQ(pendingPlayEvent, 2);
    fx.window()->checkplayevent();
    EXPECT_EQ(currentScreen, home());
    // A finish caused by another client is only logged.
    fx.window()->OnEvent_QT(2, 0);
    EXPECT_EQ(pendingPlayEvent, -1);
}

TEST_F(MainWindowTest, FinishPendingAfterAStopLeavesTheScreenThePersonMovedTo)
{
    // The track ended just as the stop key came; the person then opened the
    // settings before the next tick.
    previousScreen = fx.window()->browser;
    currentScreen = fx.window()->settings;
    play()->playlist.clear();
    fx.window()->OnEvent_QT(2, 1);
    fx.window()->checkplayevent();
    EXPECT_EQ(currentScreen, fx.window()->settings);
    EXPECT_EQ(pendingPlayEvent, -1);
}

TEST_F(MainWindowTest, OnlyTheLaterOfTwoEventsActsAndPauseResumeSetTheIcon)
{
    fx.window()->OnEvent_QT(6, 0);
    fx.window()->OnEvent_QT(5, 0);
    fx.window()->checkplayevent();
    EXPECT_EQ(play()->playPauseIconPath, QStringLiteral("/root/image/play.png"));
    fx.window()->OnEvent_QT(5, 0);
    fx.window()->OnEvent_QT(6, 0);
    fx.window()->checkplayevent();
    EXPECT_EQ(play()->playPauseIconPath, QStringLiteral("/root/image/pause.png"));
}

TEST_F(MainWindowTest, FinishFromTheWorkerThreadIsStoredAndActedOnByTheTick)
{
    currentScreen = play();
    previousScreen = fx.window()->recentForm;
    std::thread worker([this] { fx.window()->OnEvent_QT(2, 1); });
    worker.join();
    EXPECT_EQ(pendingPlayEvent, 2);
    fx.window()->checkplayevent();
    EXPECT_EQ(currentScreen, fx.window()->recentForm);
    // A start reported off the GUI thread arrives through the event loop.
    const NowPlayingInfo info = entry("http://radio/x");
    std::thread starter([&] { fx.window()->OnEvent_QT(0, &info); });
    starter.join();
    ASSERT_TRUE(processEventsUntil([] { return pendingPlayEvent == 0; }));
    EXPECT_EQ(playingUrl, QStringLiteral("http://radio/x"));
}

TEST_F(MainWindowTest, EventsWaitWhileShuttingDown)
{
    shuttingDown = true;
    currentScreen = home();
    fx.window()->OnEvent_QT(2, 1);
    fx.window()->checkplayevent();
    EXPECT_EQ(pendingPlayEvent, 2);
    EXPECT_EQ(currentScreen, home());
}

// --- firmware file and shutdown ------------------------------------------------------------

TEST_F(MainWindowTest, FirmwareFileIsFoundByItsName)
{
    EXPECT_EQ(fx.window()->findUpdateFile(), 0);
    fx.board().write("run/shm/Z1_other.bin", "");
    EXPECT_EQ(fx.window()->findUpdateFile(), 0);
    fx.board().write("run/shm/Z1_2.1.7.upd", "");
    EXPECT_EQ(fx.window()->findUpdateFile(), 1);
    EXPECT_EQ(fx.window()->firmwareVersion, QStringLiteral("2.1.7"));
}

TEST_F(MainWindowTest, ShutdownModesRunTheirStepsThroughTheRunner)
{
    struct Case {
        uint32_t key;
        int status;
        bool powerOff;
    };
    for (const Case& c : {Case{80, 7, false}, Case{112, 5, true}}) {
        SCOPED_TRACE(c.key);
        MainWindowFixture local;
        local.board().write("root/poweroff.bin", "OFF");
        local.board().write("dev/fb0", "");
        settingLight = 2;
        local.key(c.key);
        EXPECT_EQ(local.exitStatuses(), QList<int>{c.status});
        EXPECT_EQ(local.commands(),
                  (QStringList{QStringLiteral("dd if=/dev/zero of=<board>/dev/fb0 bs=3200 count=480"),
                               QStringLiteral("pkill wpa_supplicant"),
                               QStringLiteral("<board>/work/killapp.sh")}));
        EXPECT_EQ(ScratchDir::read(local.board().file("dev/fb0")), c.powerOff ? "OFF" : "");
        // The settings were saved on the way out.
        EXPECT_TRUE(ScratchDir::exists(local.board().file("root/zelk/setting.conf")));
    }
}

TEST_F(MainWindowTest, ConfirmedResetsAndTheUpdateEndWithTheirStatuses)
{
    struct Case {
        const char* name;
        int row;
        int status;
    };
    for (const Case& c : {Case{"factory reset", 12, 33}, Case{"database reset", 11, 0},
                          Case{"firmware update", 10, 10}}) {
        SCOPED_TRACE(c.name);
        MainWindowFixture local;
        local.board().write("root/setting.conf", "language 1\n");
        local.board().write("root/zelk/wificonfig", "net\tsecret\n");
        local.board().write("run/shm/Z1_3.0.upd", "");
        MainWindow* w = local.window();
        currentScreen = w->settings;
        w->settings->currentRow = c.row;
        local.key(10);
        if (c.status == 10) {
            EXPECT_EQ(currentScreen, w->updateWindow);
            EXPECT_TRUE(local.calls().contains(QStringLiteral("updateWin::setFirmwareName 3.0")));
            EXPECT_TRUE(local.commands().contains(QStringLiteral("/bin/sh <board>/root/findupdate.sh")));
        }
        // A question opens with OK chosen the first time it is shown.
        local.key(10);
        EXPECT_EQ(local.exitStatuses(), QList<int>{c.status});
        EXPECT_TRUE(local.commands().contains(QStringLiteral("<board>/work/killapp.sh")));
        if (c.status == 33) {
            // The shutdown's save keeps the factory values.
            EXPECT_NE(ScratchDir::read(local.board().file("root/zelk/setting.conf")).find("language 1\n"),
                      std::string::npos);
            EXPECT_EQ(settingLanguage, 1);
            EXPECT_FALSE(ScratchDir::exists(local.board().file("root/zelk/wificonfig")));
        }
        if (c.status == 0) {
            EXPECT_TRUE(local.commands().contains(
                QStringLiteral("/bin/bash <board>/usr/bin/restart_media_service.sh clean")));
        }
    }
}

TEST_F(MainWindowTest, UpdateSearchWithoutAFileStaysOnSettings)
{
    currentScreen = fx.window()->settings;
    fx.window()->settings->currentRow = 10;
    fx.key(10);
    EXPECT_EQ(currentScreen, fx.window()->settings);
    EXPECT_TRUE(fx.exitStatuses().isEmpty());
}

// --- SIGUSR1 ---------------------------------------------------------------------------------

TEST(DeviceChangeSignalTest, BurstOfSignalsRescansOnceOnTheGuiThread)
{
    int rescans = 0;
    Qt::HANDLE rescanThread = nullptr;
    DeviceChangeSignal signal([&] {
        ++rescans;
        rescanThread = QThread::currentThreadId();
    });
    ASSERT_TRUE(signal.isInstalled());
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(::raise(SIGUSR1), 0);
    // Signals raised from another thread land the same way.
    std::thread other([] { ::kill(::getpid(), SIGUSR1); });
    other.join();
    ASSERT_TRUE(processEventsUntil([&] { return rescans >= 1; }));
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(rescans, 1);
    EXPECT_EQ(rescanThread, QThread::currentThreadId());
    ASSERT_EQ(::raise(SIGUSR1), 0);
    ASSERT_TRUE(processEventsUntil([&] { return rescans == 2; }));
}

TEST_F(MainWindowTest, DeviceChangeRebuildsTheStorageRoots)
{
    fx.board().mkdirs("storage/usb1");
    fx.board().mkdirs("storage/sd1");
    fx.board().write("run/shm/mountlist", "/dev/sdb1\tusb\t1\n/dev/sdc1\tsd\t1\n");
    fx.window()->onDeviceChange();
    EXPECT_EQ(storageDirs, (QStringList{QStringLiteral("sd1"), QStringLiteral("usb1")}));
}

// --- battery and help ---------------------------------------------------------------------

TEST_F(MainWindowTest, BatteryLevelsOutsideZeroToNineAreIgnored)
{
    fx.record(39, QByteArray(1, '\x03'));
    EXPECT_EQ(play()->batteryIcon->picturePath(), QStringLiteral("/root/image/batt4.png"));
    EXPECT_EQ(fx.window()->helpForm->batteryIcon->picturePath(), QStringLiteral("/root/image/batt4.png"));
    fx.record(39, QByteArray(1, '\x0a'));
    fx.record(39, QByteArray(1, '\xff'));
    fx.record(39, QByteArray());
    EXPECT_EQ(play()->batteryIcon->picturePath(), QStringLiteral("/root/image/batt4.png"));
    fx.record(39, QByteArray(1, '\x09'));
    EXPECT_EQ(fx.window()->volumeWindow->batteryIcon->picturePath(), QStringLiteral("/root/image/batt10.png"));
}

// --- message window, toast, label table -------------------------------------------------

TEST_F(MainWindowTest, MessageWindowCountsDownAndHides)
{
    ASSERT_EQ(showMessageWindow(QStringLiteral("错误"), QStringLiteral("gone"), 2), 0);
    MessageForm* form = fx.window()->messageForm;
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(showMessageWindow(QStringLiteral("t"), QStringLiteral("m"), 5), -2);
    form->onAutoHideTimer();
    EXPECT_EQ(form->shownMessage(), QStringLiteral("gone (1)"));
    form->onAutoHideTimer();
    EXPECT_EQ(form->shownMessage(), QStringLiteral("gone (0)"));
    EXPECT_TRUE(form->isVisible());
    form->onAutoHideTimer();
    EXPECT_FALSE(form->isVisible());
    // OK closes it without waiting.
    ASSERT_EQ(showMessageWindow(QStringLiteral("t"), QStringLiteral("m"), 5), 0);
    currentScreen = home();
    fx.key(10);
    EXPECT_FALSE(form->isVisible());
}

TEST(MessageWindowTest, NoMainWindowNoMessage)
{
    setMainWindow(nullptr);
    EXPECT_EQ(showMessageWindow(QStringLiteral("t"), QStringLiteral("m"), 5), -1);
}

TEST(ToastTest, PlacedOnTheParentsSizeAndReplacedByTheNext)
{
    QWidget parent;
    parent.setGeometry(100, 100, 320, 240);
    showToastMessage(QStringLiteral("one"), &parent);
    AutoHideMessageWnd* toast = toastWindow();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->geometry(), QRect(-140, 60, 600, 120));
    showToastMessage(QStringLiteral("two"), &parent);
    EXPECT_EQ(toast->text(), QStringLiteral("two"));
    EXPECT_TRUE(toast->isVisible());
    // Cut to its rounded shape: no square corners where nothing is painted.
    EXPECT_TRUE(toast->mask().contains(QPoint(300, 60)));
    EXPECT_FALSE(toast->mask().contains(QPoint(1, 1)));
    EXPECT_FALSE(toast->mask().contains(QPoint(598, 118)));
    ASSERT_TRUE(processEventsUntil([&] { return !toast->isVisible(); }, 20000));
    destroyToastWindow();
}

TEST(LabelTableTest, TranslatesByTheChineseTextAndLanguage)
{
    ScratchDir board;
    ScopedEnv env("BOARD_ROOT", board.path());
    resetSettingsToDefaults();
    chineseLabels.clear(); englishLabels.clear(); japaneseLabels.clear(); koreanLabels.clear();
    EXPECT_EQ(loadLabelTable(), -1);
    EXPECT_EQ(translateText(QStringLiteral("我的音乐"), QStringLiteral("Music")), QStringLiteral("Music"));
    board.write("root/labeltext",
                "我的音乐\tMy Music\tマイミュージック\t내 음악\n"
                "short\tline\n"
                "关\tOff\t\t끄기\n");
    EXPECT_EQ(loadLabelTable(), 2);
    struct Case {
        int language;
        const char* chinese;
        const char* expected;
    };
    const Case cases[] = {
        {0, "我的音乐", "我的音乐"}, {1, "我的音乐", "My Music"}, {2, "我的音乐", "マイミュージック"},
        {3, "我的音乐", "내 음악"}, {7, "我的音乐", "fallback"}, {2, "关", ""},
        {0, "不在表中", "fallback"}, {3, "关", "끄기"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chinese);
        settingLanguage = c.language;
        EXPECT_EQ(translateText(QString::fromUtf8(c.chinese), QStringLiteral("fallback")),
                  QString::fromUtf8(c.expected));
    }
    chineseLabels.clear(); englishLabels.clear(); japaneseLabels.clear(); koreanLabels.clear();
    resetSettingsToDefaults();
}

} // namespace
