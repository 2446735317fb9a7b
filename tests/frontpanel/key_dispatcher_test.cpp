// sanitizer: no-thread the dispatcher's key-server link is a QTcpSocket on the event loop
// The key dispatcher as a table: the current screen, the keys and the state
// before them -> the screen operations called, the new current screen, the
// messages sent to the key server and the programs run. Then the Qt keys,
// the other message types and the waiting of keys behind an action that
// pumps events.
#include "AboutForm.h"
#include "AddressForms.h"
#include "BacklightPopups.h"
#include "ConfirmDialogs.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "KeyServerMessages.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageForm.h"
#include "NetworkForms.h"
#include "NewForm.h"
#include "NoticePopups.h"
#include "PlayForm.h"
#include "ProgramState.h"
#include "RecentForm.h"
#include "ServiceForm.h"
#include "Settings.h"
#include "ScandirThread.h"
#include "SocketThread.h"
#include "WIFIKeyboard.h"
#include "WifiForms.h"
#include "collectForm.h"
#include "firstWin.h"
#include "mainForm.h"
#include "updateWin.h"
#include "volumnWin.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

using Keys = std::vector<std::pair<uint32_t, uint16_t>>;
using Screen = std::function<QWidget*(MainWindow*)>;

struct Row {
    const char* name;
    Screen start;                                   // current screen before the keys
    std::function<void(MainWindowFixture&)> arrange; // other state
    Keys keys;
    QStringList calls;                              // screen operations, in order
    Screen end;                                     // current screen after them
    QList<QByteArray> messages;                     // sent to the key server
    QStringList commands;                           // programs run
    std::function<void(MainWindowFixture&)> check;  // further state
};

QWidget* homeOf(MainWindow*) { return getHomeScreen(); }
QWidget* playOf(MainWindow*) { return getPlayForm(); }
template <typename T>
Screen field(T* MainWindow::*screen)
{
    return [screen](MainWindow* w) -> QWidget* { return w->*screen; };
}

void nothing(MainWindowFixture&) {}

// In place of the programs run: the row's check looks at the scanner's runs.
const QString kScannerRuns = QStringLiteral("<scanner>");

QString s(const char* text) { return QString::fromUtf8(text); }

const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {"home right and left move the menu", homeOf, nothing, {{131, 1}, {131, 1}, {130, 1}},
         {s("firstWin::moveSelection 1"), s("firstWin::moveSelection 1"), s("firstWin::moveSelection -1")},
         homeOf, {}, {},
         [](MainWindowFixture&) { EXPECT_EQ(getHomeScreen()->selectedEntry, 1); }},
        {"home down moves only with state 1, up never", homeOf, nothing, {{129, 0}, {129, 2}, {128, 1}, {129, 1}},
         {s("firstWin::moveSelection 1")}, homeOf, {}, {}, nullptr},
        {"home OK on settings opens settings", homeOf,
         [](MainWindowFixture&) { getHomeScreen()->selectedEntry = 3; }, {{10, 1}}, {},
         field(&MainWindow::settings), {}, {}, nullptr},
        {"home OK on favourites", homeOf, [](MainWindowFixture&) { getHomeScreen()->selectedEntry = 1; },
         {{10, 1}}, {s("collectForm::reloadList")}, field(&MainWindow::favouritesForm), {}, {},
         [](MainWindowFixture&) { EXPECT_EQ(currentRootName, s("collect")); }},
        {"settings back goes home and saves", field(&MainWindow::settings), nothing, {{27, 1}}, {}, homeOf,
         {}, {},
         [](MainWindowFixture& fx) {
             EXPECT_TRUE(ScratchDir::exists(fx.board().file("root/zelk/setting.conf")));
         }},
        {"settings up, down, left, right", field(&MainWindow::settings), nothing,
         {{128, 1}, {129, 1}, {130, 1}, {131, 1}},
         {s("Settings::moveCursor -1"), s("Settings::moveCursor 1"), s("Settings::changeValue -1"),
          s("Settings::changeValue 1")},
         field(&MainWindow::settings), {}, {}, nullptr},
        {"favourite key on settings runs the upload script", field(&MainWindow::settings), nothing,
         {{70, 1}}, {}, field(&MainWindow::settings), {}, {s("/bin/sh <board>/root/upload.sh")}, nullptr},
        {"empty browser: eject still ejects, other keys do nothing", field(&MainWindow::browser),
         [](MainWindowFixture& fx) { fx.window()->browser->isEmpty = true; },
         {{128, 1}, {10, 1}, {69, 1}}, {}, field(&MainWindow::browser), {}, {s("<board>/work/cdTool e")}, nullptr},
        {"empty browser: back still goes home", field(&MainWindow::browser),
         [](MainWindowFixture& fx) { fx.window()->browser->isEmpty = true; }, {{27, 1}},
         {s("mainForm::dropPosition")}, homeOf, {}, {}, nullptr},
        {"browser moves by one and by a page; state 2 is ignored", field(&MainWindow::browser), nothing,
         {{129, 1}, {128, 2}, {131, 1}, {130, 1}},
         {s("mainForm::moveSelection 1"), s("mainForm::moveSelection 5"), s("mainForm::moveSelection -5")},
         field(&MainWindow::browser), {}, {}, nullptr},
        {"browser back below the root goes up one folder", field(&MainWindow::browser),
         [](MainWindowFixture&) { currentPath = s("/storage/usb1/music"); }, {{27, 1}},
         {s("mainForm::goUp"), s("mainForm::dropPosition")}, field(&MainWindow::browser), {}, {},
         [](MainWindowFixture&) { EXPECT_EQ(currentPath, s("/storage/usb1")); }},
        {"browser OK at the root enters the device", field(&MainWindow::browser),
         [](MainWindowFixture& fx) {
             fx.window()->browser->names = QStringList{s("usb1")};
             fx.window()->browser->labels = QStringList{s("USB_1")};
         },
         {{10, 1}}, {s("mainForm::savePosition"), s("mainForm::reloadList 0")}, field(&MainWindow::browser),
         {}, {},
         [](MainWindowFixture&) {
             EXPECT_EQ(currentPath, s("/storage/usb1"));
             EXPECT_EQ(folderTitle, s("USB"));
         }},
        {"browser OK on an audio-CD file while the drive is busy shows busy", field(&MainWindow::browser),
         [](MainWindowFixture& fx) {
             fx.board().write("run/shm/cdbusy", "");
             currentPath = s("/storage/audioCD");
             currentRootName = s("audioCD");
             fx.window()->browser->names = QStringList{s("Track 1")};
             fx.window()->browser->labels = QStringList{s("Track 1")};
         },
         {{10, 1}}, {}, field(&MainWindow::browser), {}, {},
         [](MainWindowFixture& fx) { EXPECT_TRUE(fx.window()->busyForm->isVisible()); }},
        {"browser OK on a file plays the folder", field(&MainWindow::browser),
         [](MainWindowFixture& fx) {
             currentPath = s("/storage/usb1");
             fx.window()->browser->names = QStringList{s("a"), s("b")};
             fx.window()->browser->labels = QStringList{s("a"), s("b")};
             ListData a, b;
             a.title = s("a");
             b.title = s("b");
             folderEntries = {a, b};
             fx.window()->browser->currentIndex = 1;
             fx.window()->browser->rowIndex = 1;
         },
         {{10, 1}}, {s("PlayForm::setPlaylist 1")}, playOf, {}, {},
         [](MainWindowFixture& fx) {
             EXPECT_EQ(previousScreen, fx.window()->browser);
             EXPECT_EQ(getPlayForm()->playSource, 1);
         }},
        {"home key at the root queues a scan of the selected device", field(&MainWindow::browser),
         [](MainWindowFixture& fx) {
             fx.window()->browser->names = QStringList{s("usb1_Kingston")};
             fx.window()->browser->labels = QStringList{s("_Kingston")};
         },
         {{77, 1}}, {s("ScandirThread::queueScan /storage/usb1_Kingston usb1")}, field(&MainWindow::browser),
         {}, {kScannerRuns},
         [](MainWindowFixture& fx) {
             EXPECT_TRUE(scanStarted);
             // The scanner thread runs the outside scanner on that folder.
             EXPECT_TRUE(processEventsUntil([&] {
                 return !scanInProgress && fx.commands().join(QLatin1Char('\n')).contains(
                                               s("scandisk GBK /storage/usb1_Kingston"));
             }, 30000)) << qPrintable(fx.commands().join(QLatin1Char('\n')));
         }},
        {"home key at the audio CD runs the CD change script", field(&MainWindow::browser),
         [](MainWindowFixture& fx) {
             fx.window()->browser->names = QStringList{s("audioCD")};
             fx.window()->browser->labels = QStringList{s("audioCD")};
         },
         {{109, 1}}, {}, field(&MainWindow::browser), {}, {s("<board>/work/cdChange.sh")}, nullptr},
        {"home key below the root goes home and resets the folder", field(&MainWindow::browser),
         [](MainWindowFixture&) { currentPath = s("/storage/usb1/x"); }, {{77, 1}}, {}, homeOf, {}, {},
         [](MainWindowFixture&) { EXPECT_EQ(currentPath, s("/storage")); }},
        {"home key on a network screen does nothing", field(&MainWindow::dhcpSelectForm), nothing, {{77, 1}},
         {}, field(&MainWindow::dhcpSelectForm), {}, {}, nullptr},
        {"home key elsewhere goes home", field(&MainWindow::serviceForm), nothing, {{77, 1}}, {}, homeOf, {}, {},
         nullptr},
        {"eject at the storage root ejects and goes home", field(&MainWindow::browser), nothing, {{69, 1}}, {},
         homeOf, {}, {s("<board>/work/cdTool e")}, nullptr},
        {"eject while the drive is busy shows busy", field(&MainWindow::browser),
         [](MainWindowFixture& fx) { fx.board().write("run/shm/cdbusy", ""); }, {{69, 1}}, {},
         field(&MainWindow::browser), {}, {},
         [](MainWindowFixture& fx) { EXPECT_TRUE(fx.window()->busyForm->isVisible()); }},
        {"busy notice closes on the next key, which still acts", homeOf,
         [](MainWindowFixture& fx) { fx.window()->busyForm->show(); }, {{131, 1}},
         {s("firstWin::moveSelection 1")}, homeOf, {}, {},
         [](MainWindowFixture& fx) { EXPECT_FALSE(fx.window()->busyForm->isVisible()); }},
        {"empty favourites: only back acts", field(&MainWindow::favouritesForm),
         [](MainWindowFixture& fx) { fx.window()->favouritesForm->isEmpty = true; },
         {{129, 1}, {10, 1}, {80, 1}, {27, 1}}, {s("collectForm::dropPosition")}, homeOf, {}, {}, nullptr},
        {"favourites back below /collect goes up", field(&MainWindow::favouritesForm),
         [](MainWindowFixture&) { collectPath = s("/collect/jazz/live"); currentPath = s("/storage/usb1"); },
         {{27, 1}, {27, 1}}, {s("collectForm::goUp"), s("collectForm::dropPosition"), s("collectForm::goUp"),
          s("collectForm::dropPosition")},
         field(&MainWindow::favouritesForm), {}, {},
         [](MainWindowFixture&) {
             EXPECT_EQ(collectPath, s("/collect"));
             EXPECT_EQ(currentPath, s("/storage/usb1"));
         }},
        {"favourites moves", field(&MainWindow::favouritesForm), nothing, {{128, 1}, {131, 1}},
         {s("collectForm::moveSelection -1"), s("collectForm::moveSelection 1")},
         field(&MainWindow::favouritesForm), {}, {}, nullptr},
        {"favourite key outside the folder's entries removes nothing", field(&MainWindow::favouritesForm),
         [](MainWindowFixture& fx) { fx.window()->favouritesForm->rowIndex = 3; }, {{70, 1}}, {},
         field(&MainWindow::favouritesForm), {}, {}, nullptr},
        {"most played back goes home", field(&MainWindow::recentForm), nothing, {{27, 1}}, {}, homeOf, {}, {},
         nullptr},
        {"most played OK on an entry without URL plays nothing", field(&MainWindow::recentForm), nothing,
         {{10, 1}}, {}, field(&MainWindow::recentForm), {}, {}, nullptr},
        {"now playing back parks it and returns", playOf,
         [](MainWindowFixture& fx) { previousScreen = fx.window()->favouritesForm; }, {{27, 1}}, {},
         field(&MainWindow::favouritesForm), {}, {},
         [](MainWindowFixture&) {
             EXPECT_TRUE(playFormParked);
             EXPECT_EQ(parkedCountdown, 10);
         }},
        {"now playing back with itself as previous goes home", playOf,
         [](MainWindowFixture&) { previousScreen = getPlayForm(); }, {{27, 1}}, {}, homeOf, {}, {}, nullptr},
        {"home back brings a parked now playing screen", homeOf, [](MainWindowFixture&) { playFormParked = true; },
         {{27, 1}}, {}, playOf, {}, {},
         [](MainWindowFixture&) {
             EXPECT_FALSE(playFormParked);
             EXPECT_EQ(previousScreen, getHomeScreen());
         }},
        {"keys re-arm the parked countdown", homeOf,
         [](MainWindowFixture&) { playFormParked = true; parkedCountdown = 2; }, {{131, 1}},
         {s("firstWin::moveSelection 1")}, homeOf, {}, {},
         [](MainWindowFixture&) { EXPECT_EQ(parkedCountdown, 10); }},
        // No service is connected: the pause is never sent, so the screen is
        // not paused and the next OK pauses again.
        {"now playing: OK pauses; an unsent pause leaves it playing", playOf, nothing, {{10, 1}, {10, 1}},
         {s("PlayForm::pausePlay"), s("PlayForm::pausePlay")}, playOf, {}, {}, nullptr},
        {"now playing: left and right skip and keep the screen", playOf, nothing, {{130, 1}, {131, 1}},
         {s("PlayForm::playPrevious"), s("PlayForm::skipNext")}, playOf, {}, {},
         [](MainWindowFixture&) { EXPECT_TRUE(skipRequested); }},
        {"now playing: up and down change the volume in the overlay", playOf, nothing, {{128, 1}, {129, 1}},
         {s("volumnWin::changeVolume 1"), s("volumnWin::changeVolume -1")}, playOf, {}, {},
         [](MainWindowFixture& fx) { EXPECT_TRUE(fx.window()->volumeWindow->isVisible()); }},
        {"now playing: seek, play mode, stop", playOf,
         [](MainWindowFixture& fx) {
             previousScreen = fx.window()->browser;
             getPlayForm()->notSeeking = 0;
             applyPlayMode(3);  // list once: the key's next mode is loop all
         },
         {{78, 1}, {110, 1}, {79, 1}, {83, 1}},
         {s("PlayForm::startSeek 1"), s("PlayForm::endSeek"), s("PlayForm::cyclePlayMode"),
          s("PlayForm::stopPlayback")},
         field(&MainWindow::browser), {}, {},
         [](MainWindowFixture& fx) { EXPECT_EQ(fx.window()->settings->rowValues.value(2), s("全部循环")); }},
        {"stop drops a start still waiting for the tick", playOf,
         [](MainWindowFixture& fx) {
             previousScreen = fx.window()->browser;
             pendingPlayEvent = 0;
         },
         {{83, 1}}, {s("PlayForm::stopPlayback")}, field(&MainWindow::browser), {}, {},
         [](MainWindowFixture& fx) {
             fx.window()->checkplayevent();
             EXPECT_EQ(currentScreen, fx.window()->browser);
         }},
        {"stop while parked stops without a screen change", homeOf,
         [](MainWindowFixture&) { playFormParked = true; }, {{115, 1}}, {s("PlayForm::stopPlayback")}, homeOf,
         {}, {}, nullptr},
        {"show playing brings the screen when something plays", field(&MainWindow::settings),
         [](MainWindowFixture&) { isPlaying = true; }, {{84, 1}}, {}, playOf, {}, {},
         [](MainWindowFixture& fx) { EXPECT_EQ(previousScreen, fx.window()->settings); }},
        {"show playing does nothing when nothing plays", field(&MainWindow::settings), nothing, {{116, 1}}, {},
         field(&MainWindow::settings), {}, {}, nullptr},
        {"mute toggles anywhere", field(&MainWindow::settings), nothing, {{85, 1}}, {s("PlayForm::toggleMute")},
         field(&MainWindow::settings), {}, {}, nullptr},
        {"volume keys open the overlay and keep it", homeOf, nothing, {{107, 1}, {105, 1}},
         {s("volumnWin::changeVolume 1"), s("volumnWin::changeVolume -1")}, homeOf, {}, {},
         [](MainWindowFixture& fx) { EXPECT_TRUE(fx.window()->volumeWindow->isVisible()); }},
        {"another key closes the volume overlay and acts", homeOf,
         [](MainWindowFixture& fx) { fx.window()->volumeWindow->show(); }, {{131, 1}},
         {s("firstWin::moveSelection 1")}, homeOf, {}, {},
         [](MainWindowFixture& fx) { EXPECT_FALSE(fx.window()->volumeWindow->isVisible()); }},
        {"backlight off, then the next key only wakes", homeOf, nothing, {{76, 1}, {131, 1}}, {}, homeOf, {}, {},
         [](MainWindowFixture& fx) {
             EXPECT_EQ(screenDark, 0);
             EXPECT_EQ(getHomeScreen()->selectedEntry, 0);
             (void)fx;
         }},
        {"backlight off twice stays dark", homeOf, nothing, {{76, 1}, {76, 1}}, {}, homeOf, {}, {},
         [](MainWindowFixture& fx) {
             EXPECT_EQ(screenDark, 1);
             EXPECT_EQ(ScratchDir::read(fx.board().file("sys/devices/backlight.2/backlight/backlight.2/brightness")),
                       "0\n");
         }},
        {"front-panel level steps down with wrap", homeOf, nothing, {{98, 1}, {98, 1}, {98, 1}, {98, 1}, {98, 1}},
         {}, homeOf,
         {frontPanelLevelMessage(0), frontPanelLevelMessage(9), frontPanelLevelMessage(6),
          frontPanelLevelMessage(3), frontPanelLevelMessage(0)},
         {}, nullptr},
        {"DLNA request without network stays out", playOf, nothing, {{135, 1}}, {}, playOf, {}, {},
         [](MainWindowFixture&) { EXPECT_FALSE(dlnaMode); }},
        {"DLNA mode: requested, then left by back on now playing", playOf,
         [](MainWindowFixture& fx) {
             fx.board().write("media/ram/ping_ok", "");
             fx.board().write("media/ram/dlna_mode", "");
         },
         {{135, 1}, {136, 1}, {27, 1}}, {}, homeOf, {leaveDlnaMessage(), dropControlMessage()},
         {s("pkill renderer")},
         [](MainWindowFixture& fx) {
             EXPECT_FALSE(dlnaMode);
             EXPECT_FALSE(ScratchDir::exists(fx.board().file("media/ram/dlna_mode")));
         }},
        {"digital input choice sends the input and shows it", homeOf, nothing,
         {{136, 1}, {129, 1}, {129, 0}, {10, 1}},
         {s("DigSelect::setOutputPicture 1"), s("DigInput::showInput 0 1")}, field(&MainWindow::digInput),
         {digitalInputMessage(1)}, {}, [](MainWindowFixture&) { EXPECT_TRUE(digitalInputChosen); }},
        {"digital input choice wraps", homeOf, nothing, {{136, 1}, {130, 1}},
         {s("DigSelect::setOutputPicture 2")}, field(&MainWindow::digSelect), {}, {}, nullptr},
        {"key 138 drops control and shows the browser", field(&MainWindow::settings), nothing, {{138, 1}}, {},
         field(&MainWindow::browser), {dropControlMessage()}, {}, nullptr},
        {"picture viewer steps and leaves on 137 after an input choice", field(&MainWindow::imageForm),
         [](MainWindowFixture&) { digitalInputChosen = true; }, {{131, 1}, {128, 1}, {137, 1}},
         {s("IMAGEFORM::showNextImage"), s("IMAGEFORM::showNextImage")}, playOf, {}, {}, nullptr},
        {"confirm dialogs toggle and back to settings", field(&MainWindow::clearDbForm), nothing,
         {{131, 1}, {130, 1}, {27, 1}}, {s("ClDbForm::toggleConfirm"), s("ClDbForm::toggleConfirm")},
         field(&MainWindow::settings), {}, {}, nullptr},
        // A question opens with OK chosen: one toggle cancels.
        {"cancelled factory reset returns to settings", field(&MainWindow::factoryResetForm), nothing,
         {{131, 1}, {10, 1}}, {s("FancySettingForm::toggleConfirm")}, field(&MainWindow::settings), {}, {},
         nullptr},
        {"disk update back returns to the previous screen", field(&MainWindow::diskUpdateForm),
         [](MainWindowFixture& fx) { previousScreen = fx.window()->browser; }, {{27, 1}}, {},
         field(&MainWindow::browser), {}, {}, nullptr},
        {"network screens go back to the network menu", field(&MainWindow::wifiListForm), nothing, {{27, 1}}, {},
         field(&MainWindow::networkSettingForm), {}, {}, nullptr},
        {"network menu back saves and returns to settings", field(&MainWindow::networkSettingForm), nothing,
         {{27, 1}}, {}, field(&MainWindow::settings), {}, {}, nullptr},
        {"address entry keys and back", field(&MainWindow::ipSettingForm), nothing,
         {{130, 1}, {131, 1}, {128, 1}, {129, 1}, {27, 1}},
         {s("IPSettingForm::cursorLeft"), s("IPSettingForm::cursorRight"), s("IPSettingForm::changeDigit -1"),
          s("IPSettingForm::changeDigit 1")},
         field(&MainWindow::dhcpSelectForm), {}, {}, nullptr},
        {"DHCP OK on row 0 chooses DHCP and opens the address entry", field(&MainWindow::dhcpSelectForm), nothing,
         {{10, 1}}, {s("IPSettingForm::loadCurrentAddress")}, field(&MainWindow::ipSettingForm), {}, {},
         [](MainWindowFixture&) { EXPECT_EQ(settingDhcp, 1); }},
        {"Wi-Fi keyboard: back deletes, then leaves when empty", field(&MainWindow::wifiKeyboard),
         [](MainWindowFixture& fx) { fx.window()->wifiKeyboard->lineEdit->setText(s("ab")); },
         {{27, 1}, {27, 1}, {27, 1}},
         {s("WIFIKeyboard::backspace"), s("WIFIKeyboard::backspace")}, field(&MainWindow::wifiListForm), {}, {},
         nullptr},
        {"Wi-Fi list OK with nothing scanned does nothing", field(&MainWindow::wifiListForm), nothing, {{10, 1}},
         {}, field(&MainWindow::wifiListForm), {}, {}, nullptr},
        {"service screen: move, confirm, back", field(&MainWindow::serviceForm), nothing,
         {{129, 1}, {10, 1}, {10, 1}},
         {s("ServiceForm::moveSelection 1"), s("ServiceForm::restartSelectedService 1")},
         field(&MainWindow::serviceForm), {}, {s("/bin/bash <board>/usr/bin/restart_media_service.sh")}, nullptr},
        {"backlight pop-up levels", [](MainWindow*) -> QWidget* { return getBackLight(); }, nothing,
         {{128, 1}, {131, 1}}, {s("BackLight::changeLevel -1"), s("BackLight::changeLevel 1")},
         [](MainWindow*) -> QWidget* { return getBackLight(); },
         // Shown at level 1, held at its lowest level 1, then up to 2.
         {frontPanelLevelMessage(3), frontPanelLevelMessage(3), frontPanelLevelMessage(6)}, {}, nullptr},
        {"radio list: moves, back leads home", field(&MainWindow::radioForm), nothing,
         {{129, 1}, {128, 2}, {27, 1}}, {s("NewForm::moveCursor 1")}, homeOf, {}, {}, nullptr},
        {"about OK and back return to settings", [](MainWindow*) -> QWidget* { return getAboutForm(); }, nothing,
         {{10, 1}}, {}, field(&MainWindow::settings), {}, {}, nullptr},
        {"unlisted keys do nothing", homeOf, nothing, {{60, 1}, {62, 1}, {99999, 1}}, {}, homeOf, {}, {}, nullptr},
    };
    return table;
}

TEST(KeyDispatcherTable, EachRow)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        MainWindowFixture fx;
        MainWindow* w = fx.window();
        QWidget* start = row.start(w);
        if (start != getHomeScreen()) {
            getHomeScreen()->hide();
            start->show();
        }
        currentScreen = start;
        row.arrange(fx);
        for (const auto& k : row.keys)
            fx.key(k.first, k.second);
        EXPECT_EQ(fx.calls(), row.calls);
        QWidget* expected = row.end(w);
        EXPECT_EQ(currentScreen, expected)
            << "current " << (currentScreen ? qPrintable(currentScreen->objectName()) : "null")
            << ", expected " << qPrintable(expected->objectName());
        EXPECT_EQ(fx.keyServerMessages(row.messages.size()), row.messages);
        if (row.commands != QStringList{kScannerRuns}) {
            EXPECT_EQ(fx.commands(), row.commands);
        }
        EXPECT_TRUE(fx.exitStatuses().isEmpty());
        if (row.check)
            row.check(fx);
    }
}

TEST(KeyDispatcher, QtKeysBecomeKeyCodesAndOthersAreIgnored)
{
    MainWindowFixture fx;
    currentScreen = getHomeScreen();
    fx.window()->keyToCommand(Qt::Key_Right);
    fx.window()->keyToCommand(Qt::Key_A);
    fx.window()->keyToCommand(Qt::Key_F1);
    fx.window()->keyToCommand(Qt::Key_Left);
    EXPECT_EQ(fx.calls(), (QStringList{s("firstWin::moveSelection 1"), s("firstWin::moveSelection -1")}));
    fx.window()->keyToCommand(Qt::Key_Escape); // on home: nothing
    fx.window()->keyToCommand(Qt::Key_Return);
    EXPECT_EQ(currentScreen, fx.window()->browser); // entry 0: the storage browser
    fx.window()->keyToCommand(Qt::Key_Backspace);
    EXPECT_EQ(currentScreen, getHomeScreen());
}

TEST(KeyDispatcher, EachKeyReleaseIsDispatchedOnceWhereverItLands)
{
    MainWindowFixture fx;
    currentScreen = getHomeScreen();
    QTest::keyRelease(fx.window()->volumeWindow, Qt::Key_Right); // a screen that forwards it
    QTest::keyRelease(fx.window(), Qt::Key_Right);               // the window itself
    QTest::keyRelease(getHomeScreen(), Qt::Key_Left);            // the home menu, which does not
    QTest::keyRelease(fx.window(), Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(fx.calls(), (QStringList{s("firstWin::moveSelection 1"), s("firstWin::moveSelection 1"),
                                       s("firstWin::moveSelection -1")}));
}

TEST(KeyDispatcher, OtherMessageTypes)
{
    MainWindowFixture fx;
    currentScreen = getHomeScreen();
    fx.record(32, QByteArray());
    EXPECT_TRUE(fx.window()->volumeWindow->isVisible());
    fx.record(40, QByteArray(1, '\x02'));
    EXPECT_TRUE(fx.window()->helpForm->isVisible());
    fx.record(40, QByteArray(1, '\x09'));
    fx.record(40, QByteArray());
    fx.record(77, QByteArray(3, 'x'));
    EXPECT_EQ(fx.calls(), QStringList{s("HELPFORM::showHelpPage 2")});
    EXPECT_EQ(currentScreen, getHomeScreen());
}

TEST(KeyDispatcher, ShutdownKeysEndWithTheirStatuses)
{
    for (const auto& c : {std::pair<uint32_t, int>{80, 7}, std::pair<uint32_t, int>{112, 5}}) {
        MainWindowFixture fx;
        currentScreen = fx.window()->browser;
        // 80 acts even on an empty list, 112 only where keys act.
        fx.window()->browser->isEmpty = c.first == 80;
        fx.key(c.first);
        EXPECT_EQ(fx.exitStatuses(), QList<int>{c.second});
    }
}

TEST(KeyDispatcher, KeysArrivingWhileAnActionPumpsEventsWaitTheirTurn)
{
    MainWindowFixture fx;
    MainWindow* w = fx.window();
    getHomeScreen()->hide();
    w->networkSettingForm->show();
    currentScreen = w->networkSettingForm;
    w->networkSettingForm->selectedRow = 1; // wireless: scan behind the loading overlay
    // The down key arrives while the OK action lets the event loop run.
    bool arrived = false;
    QMetaObject::invokeMethod(
        w,
        [&] {
            commandQueue().append(MainWindowFixture::keyRecord(129));
            emit w->socketThread()->datarecved();
            arrived = true;
        },
        Qt::QueuedConnection);
    commandQueue().append(MainWindowFixture::keyRecord(10));
    emit w->socketThread()->datarecved();
    EXPECT_TRUE(arrived);
    ASSERT_TRUE(processEventsUntil([&] { return commandQueue().isEmpty() && fx.calls().size() >= 3; }));
    EXPECT_EQ(fx.calls(), (QStringList{s("Settings::scanWifiNetworks"), s("WIFIListForm::fillNetworkList"),
                                       s("WIFIListForm::moveSelection 1")}));
    EXPECT_EQ(currentScreen, w->wifiListForm);
}

} // namespace
