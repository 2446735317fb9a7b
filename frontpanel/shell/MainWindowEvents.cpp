// Player events and the timer ticks: the player's start, finish, stop and
// pause reports (from any thread, acted on in the GUI thread by
// checkplayevent), the screen moves they bring, the once-a-second countdowns
// (parked play screen, backlight, auto shutdown) and the status icons.
#include "MainWindow.h"

#include "BacklightPopups.h"
#include "DeviceSettings.h"
#include "Gpio.h"
#include "MainWindowScreens.h"
#include "MediaDb.h"
#include "ProgramState.h"
#include "ScandirThread.h"
#include "ServiceForm.h"
#include "Settings.h"
#include "StatusIcons.h"
#include "WifiForms.h"
#include "WindowStack.h"
#include "ZelkPlayForm.h"
#include "firstWin.h"

#include "CommandRunner.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {
// Callers give the path as it is on the board, in Latin-1 characters; boardPath turns it into the
// path that is tested.
bool boardFileExists(const char* path)
{
    return QFile::exists(boardPath(QLatin1String(path)));
}

// True for a directory only; a plain file of the same name counts as absent.
bool boardDirExists(const QString& path)
{
    return QDir(boardPath(path)).exists();
}
} // namespace

// --- player events ---------------------------------------------------------

void MainWindow::OnEvent_QT(int code, const NowPlayingInfo* info)
{
    // The two overloads split the codes: this one handles 0 and passes the rest on, the other
    // passes 0 back here. Each hands over just what the other handles, so the calls cannot loop.
    if (code != 0) {
        // The literal 0 is an int and selects the int overload. A finish (code 2) arriving this
        // way therefore has value 0 and is logged without being recorded.
        OnEvent_QT(code, 0);
        return;
    }
    printf("OnEvent_QT:(%d) \n", 0);
    // Copied now because the queued call below may run after the caller's info is gone. A null
    // info gives an empty address and a local flag of 0.
    const QString url = info != nullptr ? QString::fromUtf8(info->url) : QString();
    const int local = info != nullptr ? info->isLocal : 0;
    if (QThread::currentThread() != thread()) {
        // A start reported off the GUI thread: handed over in order.
        QMetaObject::invokeMethod(this, [this, url, local] { recordStart(url, local); },
                                  Qt::QueuedConnection);
        return;
    }
    recordStart(url, local);
}

void MainWindow::recordStart(const QString& url, int local)
{
    playingUrl = url;
    printf("STARTED %d local=[%d]\n", 0, local);
    fflush(stdout);
    // There is one slot for pending events, not a queue, so the newest replaces the one before. If
    // a finish (2) and then a start (0) are recorded between two ticks, checkplayevent acts on the
    // start alone.
    pendingPlayEvent = 0;
    isPlaying = true;
}

void MainWindow::OnEvent_QT(int code, int value)
{
    if (code == 0) {
        // The cast is needed to name the pointer overload explicitly; the start is then recorded
        // without an address.
        OnEvent_QT(code, static_cast<const NowPlayingInfo*>(nullptr));
        return;
    }
    // Placed before the thread check so that a finish is recorded at once in the calling thread.
    // No screen may be touched in this branch, since widgets belong to the GUI thread.
    if (code == 2) {
        // Any thread: plain atomic stores only.
        printf("OnEvent_QT:(%d) \n", 0);
        // With any other value neither pendingPlayEvent nor isPlaying changes, so the front panel
        // does not move on to the next entry.
        if (value == 1) {
            qDebug("FINISHED,will play next");
            pendingPlayEvent = 2;
            isPlaying = false;
        } else {
            qDebug("FINISHED,remote client  control");
        }
        return;
    }
    if (QThread::currentThread() != thread()) {
        // Calls this same function again from the GUI thread's event loop, where the thread test
        // is false and the switch is reached.
        QMetaObject::invokeMethod(this, [this, code, value] { OnEvent_QT(code, value); },
                                  Qt::QueuedConnection);
        return;
    }
    printf("OnEvent_QT:(%d) \n", 0);
    fflush(stdout);
    switch (code) {
    case 1:
        if (gPlayForm != nullptr)
            gPlayForm->stopPlayTimer();
        pendingPlayEvent = 1;
        isPlaying = false;
        // Ten ticks of login, so about ten seconds if the form is parked.
        parkedCountdown = 10;
        QFile::remove(boardPath(QStringLiteral("/run/shm/playlist")));
        break;
    case 5:
        pendingPlayEvent = 5;
        qDebug("PAUSED");
        break;
    case 6:
        pendingPlayEvent = 6;
        qDebug("RESUME");
        break;
    // Other codes are logged and leave a pending event in place.
    default:
        break;
    }
}

void MainWindow::checkplayevent()
{
    // Polled once a second by playEventTimer, so an event may wait up to about a second. The value
    // -1 means that nothing is pending.
    const int event = pendingPlayEvent.load();
    if (event == -1)
        return;
    // Leaves before the switch, so a finish during shutdown cannot start another entry.
    if (shuttingDown) {
        qDebug("will shutdown system, play next ingored");
        return;
    }
    qDebug() << "eventFrom" << event;
    WindowStack* stack = WindowStack::instance();
    switch (event) {
    case 0:
        // A start brings the form up unless it is already current, the person has parked it, or a
        // skip was requested. Both flags are then cleared, so they hold for this start alone and
        // login's countdown no longer brings the form back.
        if (currentScreen != gPlayForm && !playFormParked && !skipRequested)
            bringForward(gPlayForm);
        skipRequested = false;
        playFormParked = false;
        gPlayForm->reinitplayform();
        qDebug("STARTED  over");
        break;
    case 1:
        gPlayForm->stopPlayTimer();
        // After a failure the screen changes only if the person is still on the now-playing form;
        // on any other screen they stay where they are.
        if (currentScreen == gPlayForm) {
            stack->hideWindow(gPlayForm);
            showPrevious();
        }
        playFormParked = false;
        break;
    case 2:
        gPlayForm->stopPlayTimer();
        qDebug("recieve:EVENT_FINISHED");
        if (gPlayForm->playlist.isEmpty()) {
            qDebug("play file list empty");
            gPlayForm->stopPlayback();
            // A finish that was still pending when the person stopped and
            // moved on leaves the screen they are on alone.
            if (currentScreen == gPlayForm) {
                stack->hideWindow(gPlayForm);
                showPrevious();
            }
        } else {
            qDebug("debug:set next play uri");
            gPlayForm->playNextByMode();
        }
        break;
    case 5:
        // The icon shows what can be done next, not the state: paused shows the play picture, and
        // resumed the pause picture.
        gPlayForm->showPlayPauseIcon(QStringLiteral("/root/image/play.png"));
        break;
    case 6:
        gPlayForm->showPlayPauseIcon(QStringLiteral("/root/image/pause.png"));
        break;
    default:
        break;
    }
    // Only the event acted on is cleared; one recorded meanwhile stays for the next tick.
    int expected = event;
    // Takes effect only if the slot still holds the handled code. Say 2 was handled and a start
    // stored 0 meanwhile: 0 differs from 2, nothing is written and the start waits for the next
    // tick. A failed exchange also overwrites expected, hence the separate copy.
    pendingPlayEvent.compare_exchange_strong(expected, -1);
}

void MainWindow::showPrevious()
{
    // The now-playing form is ruled out because callers such as hideplayForm have just hidden it,
    // and returning to it would show it again.
    QWidget* back = previousScreen != nullptr && previousScreen != gPlayForm ? previousScreen
                                                                             : gHomeScreen;
    currentScreen = back;
    if (back == gHomeScreen)
        back->show();
    else
        WindowStack::instance()->showWindow(back);
}

void MainWindow::bringForward(QWidget* screen)
{
    if (currentScreen != nullptr && currentScreen != screen)
        currentScreen->hide();
    WindowStack::instance()->showWindow(screen);
    // Recorded only on a real change, so a screen never becomes its own predecessor. Going from
    // the browser to the play form stores the browser; a second call for the play form keeps it.
    if (currentScreen != screen)
        previousScreen = currentScreen;
    currentScreen = screen;
}

void MainWindow::goHome()
{
    // previousScreen is not updated on this path, unlike in bringForward.
    if (currentScreen != nullptr && currentScreen != gHomeScreen)
        currentScreen->hide();
    gHomeScreen->show();
    currentScreen = gHomeScreen;
}

// --- ticks ------------------------------------------------------------------

void MainWindow::login()
{
    // Runs once a second. A countdown of 10 drops to 9 on the first tick and to 0 on the tenth,
    // which shows the form again.
    if (playFormParked) {
        if (parkedCountdown > 0)
            --parkedCountdown;
        if (parkedCountdown <= 0) {
            WindowStack::instance()->showWindow(gPlayForm);
            if (currentScreen != nullptr && currentScreen != gPlayForm)
                currentScreen->hide();
            // Remembers the screen being covered, so that leaving the form leads back to it.
            previousScreen = currentScreen;
            currentScreen = gPlayForm;
            playFormParked = false;
        }
    }
    // The countdowns rest at 0 until a key re-arms them.
    if (autoBacklightHours != 0 && backlightOffCountdown > 0) {
        // Acts on the one tick that reaches 0: from 2 to 1 nothing happens, from 1 to 0 the light
        // goes off, and the test for a value above 0 then prevents a repeat.
        --backlightOffCountdown;
        if (backlightOffCountdown == 0) {
            qDebug("auto backlight timer :backlight off now ...");
            setBacklight(0);
            screenDark = 1;
        }
    }
    if (autoShutdownHours != 0 && powerOffCountdown > 0) {
        --powerOffCountdown;
        if (powerOffCountdown == 0) {
            qDebug("autoshutdowntimer:will shutdown");
            // Mode 1 adds the power-off picture and turns the backlight off; 5 becomes the exit
            // status of the event loop.
            exitWithStatus(1, 5);
        }
    }
}

void MainWindow::changepixmap()
{
    const bool iconsShown = currentScreen == gHomeScreen || currentScreen == gPlayForm;
    // Writes to both icon rows, so the home and now-playing screens agree when the person switches
    // between them.
    auto setIcon = [](StatusIconRow::Role role, const QString& path) {
        if (gHomeScreen != nullptr)
            gHomeScreen->statusIcons->setIcon(role, path);
        if (gPlayForm != nullptr)
            gPlayForm->statusIcons->setIcon(role, path);
    };
    const bool eth = boardFileExists("/run/shm/eth0");
    const bool wlan = boardFileExists("/run/shm/wlan0");
    // The wired picture is set before the wireless one below, and both use the Link place, so with
    // both flag files present the wireless picture stays. The link flags are updated even while no
    // icon row is on screen.
    if (eth) {
        if (iconsShown)
            setIcon(StatusIconRow::Link, QStringLiteral("/root/image/lan.png"));
        wiredLinkUp = true;
    }
    if (iconsShown) {
        if (isExternalClockOn()) {
            const int clockPin = readExternalClockGpio();
            const int lockPin = GpioReadValue(121);
            // With the clock pin at 0, a lock pin of 1 shows the clock as in use; any other value
            // pauses the player and shows the no-clock picture.
            if (clockPin == 0) {
                if (lockPin == 1) {
                    setIcon(StatusIconRow::Clock, QStringLiteral("/root/image/use_external_clock.png"));
                } else {
                    // Tested because this runs every two seconds: a player that is not playing
                    // gets no further pause call.
                    if (gPlayForm->isPlaying())
                        gPlayForm->pausePlay();
                    setIcon(StatusIconRow::Clock, QStringLiteral("/root/image/no_external_clock.png"));
                }
            } else if (lockPin != 1) {
                if (gPlayForm->isPlaying())
                    gPlayForm->pausePlay();
                setIcon(StatusIconRow::Clock, QString());
            }
        } else {
            setIcon(StatusIconRow::Clock, QString());
        }
    }
    if (wlan) {
        setIcon(StatusIconRow::Link, QStringLiteral("/root/image/wifiicon.png"));
        wifiLinkUp = true;
    }
    setIcon(StatusIconRow::Share, boardDirExists(QStringLiteral("/storage/Network"))
                                      ? QStringLiteral("/root/image/sambaicon.png")
                                      : QString());
    if (!wlan && !eth) {
        setIcon(StatusIconRow::Link, QString());
        wiredLinkUp = false;
        wifiLinkUp = false;
    }
    setIcon(StatusIconRow::Busy, scanInProgress.load() || getMediaServiceState() == 2
                                     ? QStringLiteral("/root/image/loading.png")
                                     : QString());
    // Has to come before the return below, because iconsShown is false whenever the WiFi list is
    // the current screen.
    if (currentScreen == wifiListForm)
        wifiListForm->moveSelection(0);
    if (!iconsShown)
        return;
    // One place serves three kinds of storage, and the first match wins: with both a USB flag file
    // and an audio CD folder, the USB picture shows. The test for an empty dataCdName matters,
    // since without it the path would be /storage/ itself and its existence would pass for a data
    // CD.
    QString storage;
    if (boardFileExists("/run/shm/usb"))
        storage = QStringLiteral("/root/image/usbs.png");
    else if (boardDirExists(QStringLiteral("/storage/audioCD")))
        storage = QStringLiteral("/root/image/audiocdicon.png");
    else if (!dataCdName.isEmpty() && boardDirExists(QStringLiteral("/storage/") + dataCdName))
        storage = QStringLiteral("/root/image/datacdicon.png");
    setIcon(StatusIconRow::Storage, storage);
    setIcon(StatusIconRow::CdBusy, boardFileExists("/run/shm/cdbusy")
                                       ? QStringLiteral("/root/image/cdicon.png")
                                       : QString());
    setIcon(StatusIconRow::Sd, boardFileExists("/run/shm/tf") ? QStringLiteral("/root/image/sd.png")
                                                              : QString());
    // A volume of 0 shows the mute picture too, even when the player itself is not muted.
    setIcon(StatusIconRow::Mute, gPlayForm->muted != 0 || settingVolume == 0
                                     ? QStringLiteral("/root/image/mute.png")
                                     : QString());
}
