// The key dispatcher: every key-server record and every Qt key of any
// screen ends here, whichever screen is on show.
#include "MainWindow.h"

#include "AboutForm.h"
#include "BacklightPopups.h"
#include "updateWin.h"
#include "ConfirmDialogs.h"
#include "DeviceSettings.h"
#include "KeyServerMessages.h"
#include "LongPressKeyChecker.h"
#include "MediaDb.h"
#include "MessageForm.h"
#include "NetworkForms.h"
#include "NewForm.h"
#include "NoticePopups.h"
#include "AddressForms.h"
#include "PlayForm.h"
#include "ProgramState.h"
#include "RecentForm.h"
#include "ScandirThread.h"
#include "ServiceForm.h"
#include "Settings.h"
#include "WIFIKeyboard.h"
#include "WifiForms.h"
#include "WindowStack.h"
#include "collectForm.h"
#include "firstWin.h"
#include "mainForm.h"
#include "volumnWin.h"

#include "CommandRunner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

namespace {
MainWindow::DispatchObserver& observerSlot()
{
    static MainWindow::DispatchObserver observer;
    return observer;
}
} // namespace

void MainWindow::setDispatchObserver(DispatchObserver observer)
{
    observerSlot() = std::move(observer);
}

void MainWindow::note(const QString& operation)
{
    if (observerSlot())
        observerSlot()(operation);
}

void MainWindow::keyToCommand(int qtKey)
{
    int code = 0;
    switch (qtKey) {
    case Qt::Key_Return: code = 10; break;
    case Qt::Key_Escape:
    case Qt::Key_Backspace: code = 27; break;
    case Qt::Key_Space: code = 70; break;
    case Qt::Key_Left: code = 130; break;
    case Qt::Key_Up: code = 128; break;
    case Qt::Key_Right: code = 131; break;
    case Qt::Key_Down: code = 129; break;
    default: return;
    }
    CommandRecord record;
    record.type = 31;
    record.keyCode = static_cast<uint32_t>(code);
    record.keyState = 0;
    if (dispatching_) {
        // An action is pumping events: the key waits its turn behind it.
        commandQueue().append(record);
        return;
    }
    dispatching_ = true;
    processCommand(record);
    dispatching_ = false;
    if (!commandQueue().isEmpty())
        QMetaObject::invokeMethod(this, &MainWindow::getCommand, Qt::QueuedConnection);
}

void MainWindow::getCommand()
{
    // A record that arrives while an action pumps events stays queued; it is
    // taken after that action, in order.
    if (dispatching_ || commandQueue().isEmpty())
        return;
    popCommand();
    if (!commandQueue().isEmpty())
        QMetaObject::invokeMethod(this, &MainWindow::getCommand, Qt::QueuedConnection);
}

void MainWindow::popCommand()
{
    if (commandQueue().isEmpty())
        return;
    const CommandRecord record = commandQueue().takeFirst();
    qDebug("process command");
    if (autoBacklightHours != 0 && backlightOffCountdown == 0) {
        backlightOffCountdown = hoursToSeconds(autoBacklightHours);
        qDebug("key press,will turn on backlight");
        qDebug() << "autobacklight timer,set backlight value:" << settingLight;
        setBacklight(settingLight);
        return;
    }
    dispatching_ = true;
    processCommand(record);
    dispatching_ = false;
}

void MainWindow::pumpEvents()
{
    // Keys that arrive now stay queued (dispatching_ is set by the caller).
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::processCommand(const CommandRecord& record)
{
    WindowStack* stack = WindowStack::instance();
    if (record.type == 31)
        CLongPressKeyChecker::instance()->onKeyEvent(static_cast<int>(record.keyCode));
    switch (record.type) {
    case 31:
        dispatchKey(record);
        return;
    case 32:
        if (volumeWindow->isHidden())
            stack->showWindow(volumeWindow);
        return;
    case 39:
        if (record.payloadLength < 1) {
            qDebug("battery message without level ignored");
            return;
        }
        setBatteryLevel(record.payload[0]);
        return;
    case 40:
        if (record.payloadLength < 1 || record.payload[0] > 4) {
            qDebug("help page %d ignored", record.payloadLength < 1 ? -1 : record.payload[0]);
            return;
        }
        note(QStringLiteral("HELPFORM::showHelpPage %1").arg(record.payload[0]));
        helpForm->showHelpPage(record.payload[0]);
        stack->showWindow(helpForm);
        return;
    default:
        return;
    }
}

void MainWindow::dispatchKey(const CommandRecord& record)
{
    WindowStack* stack = WindowStack::instance();
    CommandRunner& runner = commandRunner();
    PlayForm* play = getPlayForm();
    QWidget* home = getHomeScreen();
    const int key = static_cast<int>(record.keyCode);
    qDebug() << "QT::key got " << key;
    if (playFormParked)
        parkedCountdown = 10;
    if (currentScreen == browser && browser->isEmpty && key != 80 && key != 27) {
        qDebug("file list is empty");
        if (key == 69)
            (void)runner.run(boardPath(QStringLiteral("/work/cdTool")), {QStringLiteral("e")});
        return;
    }
    if (currentScreen == favouritesForm && favouritesForm->isEmpty && key != 27)
        return;
    if (busyForm->isVisible())
        stack->hideWindow(busyForm);
    if (volumeWindow->isVisible() && key != 128 && key != 129 && key != 107 && key != 105)
        stack->hideWindow(volumeWindow);
    if (screenDark == 1 && key != 76) {
        qDebug() << "remote controller:set backlight value" << settingLight;
        setBacklight(settingLight);
        screenDark = 0;
        return;
    }

    switch (key) {
    case 10:
        if (messageForm->isVisible()) {
            stack->hideWindow(messageForm);
            return;
        }
        handleOkKey();
        return;
    case 27:
        backKey();
        return;
    case 67: case 70: case 99: case 102:
        if (currentScreen == browser) {
            note(QStringLiteral("processListFormFavorite"));
            processListFormFavorite();
        } else if (currentScreen == favouritesForm) {
            ListData entry;
            if (favouritesForm->selectedEntry(&entry)) {
                gMediaDb->removecollectExt(&entry);
                note(QStringLiteral("collectForm::reloadList"));
                favouritesForm->reloadList();
            }
        } else if (currentScreen == play) {
            note(QStringLiteral("favouritePlayingEntry"));
            favouritePlayingEntry();
        } else if (currentScreen == settings) {
            (void)runner.run(QStringLiteral("/bin/sh"), {boardPath(QStringLiteral("/root/upload.sh"))});
        }
        return;
    case 69:
        qDebug("eject requested ");
        if (currentScreen == browser && currentPath == QLatin1String("/storage")) {
            if (QFile::exists(boardPath(QStringLiteral("/run/shm/cdbusy")))) {
                stack->showWindow(busyForm);
            } else if (!playFormParked) {
                qDebug("eject cd");
                (void)runner.run(boardPath(QStringLiteral("/work/cdTool")), {QStringLiteral("e")});
                goHome();
            }
        }
        return;
    case 76:
        qDebug("remote controller off backlight");
        setBacklight(0);
        screenDark = 1;
        return;
    case 77: case 109:
        if (currentScreen == browser) {
            if (currentPath == QLatin1String("/storage")) {
                const int index = browser->currentIndex;
                const QString name = index >= 0 && index < browser->names.size()
                                         ? browser->names.at(index) : QString();
                if (name.isEmpty())
                    return;
                if (name == audioCdName) {
                    (void)runner.run(boardPath(QStringLiteral("/work/cdChange.sh")), {});
                } else {
                    QString label = name;
                    if (index < browser->labels.size())
                        label.remove(browser->labels.at(index));
                    note(QStringLiteral("ScandirThread::queueScan /storage/%1 %2").arg(name, label));
                    scandirThread->queueScan(QStringLiteral("/storage/") + name, label);
                    scanStarted = true;
                }
            } else {
                browser->hide();
                home->show();
                currentPath = QStringLiteral("/storage");
                currentScreen = home;
            }
        } else if (currentScreen == home || currentScreen == wifiConnectedForm ||
                   currentScreen == wifiListForm || currentScreen == wifiKeyboard ||
                   currentScreen == networkSettingForm || currentScreen == ipSettingForm ||
                   currentScreen == dhcpSelectForm) {
            // Set-up screens keep the home key out.
        } else if (currentScreen == play) {
            playFormParked = true;
            play->hide();
            currentScreen = home;
            home->show();
        } else {
            goHome();
        }
        return;
    case 78:
        if (currentScreen == play) {
            note(QStringLiteral("PlayForm::startSeek 1"));
            play->startSeek(1);
        }
        return;
    case 110:
        if (currentScreen == play && play->notSeeking == 0) {
            note(QStringLiteral("PlayForm::endSeek"));
            play->endSeek();
        }
        return;
    case 79: case 111:
        if (currentScreen == play || playFormParked) {
            note(QStringLiteral("PlayForm::cyclePlayMode"));
            play->cyclePlayMode();
            showPlayModeName();
        }
        return;
    case 80:
        qDebug("sleep: will shutdown ...");
        exitWithStatus(0, 7);
        qDebug("exit called ");
        return;
    case 112:
        qDebug("test: will shutdown ...");
        exitWithStatus(1, 5);
        qDebug("exit called ");
        return;
    case 83: case 115: {
        // A start still waiting for the event tick belongs to what is
        // stopped now: it must not bring the emptied screen back.
        auto dropPendingStart = [] {
            int started = 0;
            pendingPlayEvent.compare_exchange_strong(started, -1);
        };
        if (currentScreen == play) {
            note(QStringLiteral("PlayForm::stopPlayback"));
            play->stopPlayback();
            dropPendingStart();
            play->hide();
            currentScreen = previousScreen != nullptr && previousScreen != play ? previousScreen : home;
            currentScreen->show();
        } else if (playFormParked) {
            note(QStringLiteral("PlayForm::stopPlayback"));
            play->stopPlayback();
            dropPendingStart();
        }
        return;
    }
    case 84: case 116:
        if (play->isHidden() && isPlaying) {
            bringForward(play);
            playFormParked = false;
        }
        return;
    case 85: case 117:
        note(QStringLiteral("PlayForm::toggleMute"));
        play->toggleMute();
        return;
    case 98:
        frontPanelLevel = frontPanelLevel - 1 < 0 ? 3 : frontPanelLevel - 1;
        qDebug() << "0x30" << frontPanelLevel;
        sendToKeyServer(frontPanelLevelMessage(frontPanelLevel * 3));
        return;
    case 105: case 107:
        if (volumeWindow->isHidden())
            stack->showWindow(volumeWindow);
        note(QStringLiteral("volumnWin::changeVolume %1").arg(key == 105 ? -1 : 1));
        volumeWindow->changeVolume(key == 105 ? -1 : 1);
        return;
    case 114:
        // The file thread takes the folder; its run does nothing.
        fileThread->setObjectName(currentPath);
        fileThread->start();
        return;
    case 135:
        if (dlnaMode)
            return;
        qDebug("request dlna mode");
        if (QFile::exists(boardPath(QStringLiteral("/media/ram/ping_ok"))) && currentScreen != dlnaForm) {
            dlnaMode = true;
            qDebug("ok");
        } else {
            qDebug("QT::No network connection");
        }
        return;
    case 136:
        if (dlnaMode)
            return;
        if (currentScreen != nullptr && currentScreen != digSelect)
            currentScreen->hide();
        stack->showWindow(digSelect);
        currentScreen = digSelect;
        return;
    case 137:
        if (!dlnaMode && currentScreen == imageForm && digitalInputChosen) {
            stack->hideWindow(imageForm);
            currentScreen = play;
        }
        return;
    case 138:
        if (dlnaMode)
            return;
        dropControl();
        if (currentScreen != browser) {
            if (currentScreen != nullptr)
                currentScreen->hide();
            stack->showWindow(browser);
            currentScreen = browser;
        }
        return;
    case 128: case 129:
        upDownKey(record, key == 128 ? -1 : 1);
        return;
    case 130: case 131:
        leftRightKey(key == 130 ? -1 : 1);
        return;
    default:
        return;
    }
}
