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

// The pauses of the DLNA leave sequence, in which the key handling waits.
constexpr int kDlnaPauseMs = 500;

QString withoutLastComponent(const QString& path)
{
    QString shorter = path;
    const int slash = shorter.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return shorter;
    shorter.truncate(slash + 1);
    shorter.chop(1);
    return shorter;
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

void MainWindow::backKey()
{
    WindowStack* stack = WindowStack::instance();
    PlayForm* play = getPlayForm();
    QWidget* home = getHomeScreen();
    if (messageForm->isVisible()) {
        stack->hideWindow(messageForm);
        return;
    }
    auto swap = [&](QWidget* shown, QWidget* hidden) {
        stack->showWindow(shown);
        stack->hideWindow(hidden);
        currentScreen = shown;
    };
    QWidget* current = currentScreen;
    if (current == play && dlnaMode) {
        leaveDlnaMode();
    } else if (current == diskUpdateForm) {
        QWidget* back = previousScreen != nullptr ? previousScreen : home;
        back->show();
        stack->hideWindow(diskUpdateForm);
        currentScreen = back;
    } else if (current == factoryResetForm || current == clearDbForm ||
               current == formatConfirmForm || current == getAboutForm() ||
               current == serviceForm || current == updateWindow) {
        swap(settings, current);
    } else if (current == networkPreferForm || current == wifiListForm ||
               current == wifiConnectedForm || current == dhcpSelectForm) {
        stack->hideWindow(current);
        stack->showWindow(networkSettingForm);
        currentScreen = networkSettingForm;
    } else if (current == serviceConfirmForm) {
        swap(serviceForm, serviceConfirmForm);
    } else if (current == wifiKeyboard) {
        if (wifiKeyboard->lineEdit == nullptr || wifiKeyboard->lineEdit->text().isEmpty()) {
            swap(wifiListForm, wifiKeyboard);
        } else {
            note(QStringLiteral("WIFIKeyboard::backspace"));
            wifiKeyboard->backspace();
        }
    } else if (current == recentForm) {
        home->show();
        stack->hideWindow(recentForm);
        currentScreen = home;
    } else if (current == favouritesForm) {
        if (collectPath == QLatin1String("/collect")) {
            home->show();
            stack->hideWindow(favouritesForm);
            note(QStringLiteral("collectForm::dropPosition"));
            favouritesForm->dropPosition();
            currentScreen = home;
        } else {
            collectPath = withoutLastComponent(collectPath);
            note(QStringLiteral("collectForm::goUp"));
            favouritesForm->goUp();
            note(QStringLiteral("collectForm::dropPosition"));
            favouritesForm->dropPosition();
        }
    } else if (current == ipSettingForm) {
        swap(dhcpSelectForm, ipSettingForm);
    } else if (current == networkSettingForm) {
        stack->hideWindow(networkSettingForm);
        stack->showWindow(settings);
        currentScreen = settings;
        if (saveSettings() != 0)
            qWarning("settings not saved");
    } else if (current == browser) {
        if (currentPath == QLatin1String("/storage")) {
            stack->hideWindow(browser);
            note(QStringLiteral("mainForm::dropPosition"));
            browser->dropPosition();
            home->show();
            currentScreen = home;
        } else {
            currentPath = withoutLastComponent(currentPath);
            qDebug() << currentPath;
            note(QStringLiteral("mainForm::goUp"));
            browser->goUp();
            note(QStringLiteral("mainForm::dropPosition"));
            browser->dropPosition();
        }
    } else if (current == settings) {
        home->show();
        stack->hideWindow(settings);
        if (saveSettings() != 0)
            qWarning("settings not saved");
        currentScreen = home;
    } else if (current == radioForm) {
        if (QStringLiteral("/media/ram/list/Internet Radio/").contains(radioForm->currentPath)) {
            home->show();
            stack->hideWindow(radioForm);
            currentScreen = home;
        } else {
            note(QStringLiteral("NewForm::refreshList"));
            radioForm->refreshList();
            note(QStringLiteral("NewForm::popFolder"));
            radioForm->popFolder();
        }
    } else if (current == play) {
        playFormParked = true;
        stack->hideWindow(play);
        if (previousScreen == play || previousScreen == nullptr) {
            home->show();
            currentScreen = home;
        } else {
            currentScreen = previousScreen;
            currentScreen->show();
        }
        parkedCountdown = 10;
    } else if (current == home && playFormParked) {
        bringForward(play);
        playFormParked = false;
    }
}

void MainWindow::upDownKey(const CommandRecord& record, int delta)
{
    WindowStack* stack = WindowStack::instance();
    QWidget* current = currentScreen;
    const QString d = QString::number(delta);
    if (current == browser) {
        if (record.keyState != 2) {
            note(QStringLiteral("mainForm::moveSelection ") + d);
            browser->moveSelection(delta);
        }
    } else if (current == getPlayForm()) {
        if (volumeWindow->isHidden())
            stack->showWindow(volumeWindow);
        note(QStringLiteral("volumnWin::changeVolume ") + QString::number(-delta));
        volumeWindow->changeVolume(-delta);
    } else if (current == networkPreferForm) {
        note(QStringLiteral("NetworkPreferForm::moveSelection ") + d);
        networkPreferForm->moveSelection(delta);
    } else if (current == wifiConnectedForm) {
        note(QStringLiteral("WIFIConnectedForm::toggleCaptionPosition"));
        wifiConnectedForm->toggleCaptionPosition();
    } else if (current == wifiKeyboard) {
        note(delta < 0 ? QStringLiteral("WIFIKeyboard::keyUp") : QStringLiteral("WIFIKeyboard::keyDown"));
        if (delta < 0)
            wifiKeyboard->keyUp();
        else
            wifiKeyboard->keyDown();
    } else if (current == wifiListForm) {
        note(QStringLiteral("WIFIListForm::moveSelection ") + d);
        wifiListForm->moveSelection(delta);
    } else if (current == ipSettingForm) {
        note(QStringLiteral("IPSettingForm::changeDigit ") + d);
        ipSettingForm->changeDigit(delta);
    } else if (current == dhcpSelectForm) {
        note(QStringLiteral("DHCPSelectForm::moveSelection ") + d);
        dhcpSelectForm->moveSelection(delta);
    } else if (current == recentForm) {
        note(QStringLiteral("RecentForm::moveSelection ") + d);
        recentForm->moveSelection(delta);
    } else if (current == favouritesForm) {
        note(QStringLiteral("collectForm::moveSelection ") + d);
        favouritesForm->moveSelection(delta);
    } else if (current == networkSettingForm) {
        note(QStringLiteral("NetworkSettingForm::moveSelection ") + d);
        networkSettingForm->moveSelection(delta);
    } else if (current == radioForm) {
        if (record.keyState != 2) {
            note(QStringLiteral("NewForm::moveCursor ") + d);
            radioForm->moveCursor(delta);
        }
    } else if (current == settings) {
        note(QStringLiteral("Settings::moveCursor ") + d);
        settings->moveCursor(delta);
    } else if (current == getBackLight()) {
        note(QStringLiteral("BackLight::changeLevel ") + d);
        getBackLight()->changeLevel(delta);
    } else if (current == getHomeScreen()) {
        if (delta > 0 && record.keyState == 1) {
            note(QStringLiteral("firstWin::moveSelection 1"));
            getHomeScreen()->moveSelection(1);
        }
    } else if (current == digSelect) {
        if (record.keyState == 1)
            stepDigitalInput(delta);
    } else if (current == imageForm) {
        stepImage(delta);
    } else if (current == serviceForm) {
        note(QStringLiteral("ServiceForm::moveSelection ") + d);
        serviceForm->moveSelection(delta);
    }
}

void MainWindow::leftRightKey(int delta)
{
    QWidget* current = currentScreen;
    PlayForm* play = getPlayForm();
    const QString d = QString::number(delta);
    if (current == browser) {
        note(QStringLiteral("mainForm::moveSelection ") + QString::number(delta * 5));
        browser->moveSelection(delta * 5);
    } else if (current == diskUpdateForm) {
        note(QStringLiteral("DiskUpdateForm::toggleConfirm"));
        diskUpdateForm->toggleConfirm();
    } else if (current == factoryResetForm) {
        note(QStringLiteral("FancySettingForm::toggleConfirm"));
        factoryResetForm->toggleConfirm();
    } else if (current == clearDbForm) {
        note(QStringLiteral("ClDbForm::toggleConfirm"));
        clearDbForm->toggleConfirm();
    } else if (current == formatConfirmForm || current == serviceConfirmForm ||
               current == networkConfirmForm) {
        note(QStringLiteral("confirmForm::toggleConfirm"));
        static_cast<confirmForm*>(current)->toggleConfirm();
    } else if (current == play) {
        skipRequested = true;
        if (delta < 0) {
            note(QStringLiteral("PlayForm::playPrevious"));
            play->playPrevious();
        } else {
            note(QStringLiteral("PlayForm::skipNext"));
            play->skipNext();
        }
    } else if (current == recentForm) {
        note(QStringLiteral("RecentForm::moveSelection ") + d);
        recentForm->moveSelection(delta);
    } else if (current == wifiKeyboard) {
        note(delta < 0 ? QStringLiteral("WIFIKeyboard::keyLeft") : QStringLiteral("WIFIKeyboard::keyRight"));
        if (delta < 0)
            wifiKeyboard->keyLeft();
        else
            wifiKeyboard->keyRight();
    } else if (current == favouritesForm) {
        note(QStringLiteral("collectForm::moveSelection ") + d);
        favouritesForm->moveSelection(delta);
    } else if (current == ipSettingForm) {
        note(delta < 0 ? QStringLiteral("IPSettingForm::cursorLeft") : QStringLiteral("IPSettingForm::cursorRight"));
        if (delta < 0)
            ipSettingForm->cursorLeft();
        else
            ipSettingForm->cursorRight();
    } else if (current == getHomeScreen()) {
        note(QStringLiteral("firstWin::moveSelection ") + d);
        getHomeScreen()->moveSelection(delta);
    } else if (current == settings) {
        note(QStringLiteral("Settings::changeValue ") + d);
        settings->changeValue(delta);
    } else if (current == getBackLight()) {
        note(QStringLiteral("BackLight::changeLevel ") + d);
        getBackLight()->changeLevel(delta);
    } else if (current == digSelect) {
        stepDigitalInput(delta);
    } else if (current == imageForm) {
        stepImage(delta);
    }
}

void MainWindow::stepDigitalInput(int delta)
{
    digSelect->inputIndex = ((digSelect->inputIndex + delta) % 3 + 3) % 3;
    note(QStringLiteral("DigSelect::setOutputPicture ") + QString::number(digSelect->inputIndex));
    digSelect->setOutputPicture(digSelect->inputIndex);
}

void MainWindow::stepImage(int delta)
{
    qDebug(delta < 0 ? "image left" : "image right");
    imageForm->imageIndex += delta;
    note(QStringLiteral("IMAGEFORM::showNextImage"));
    imageForm->showNextImage();
    qDebug(delta < 0 ? "image left over" : "image right over");
}

void MainWindow::leaveDlnaMode()
{
    qDebug("request to exit dlna mode");
    QFile::remove(boardPath(QStringLiteral("/media/ram/dlna_mode")));
    (void)commandRunner().run(QStringLiteral("pkill"), {QStringLiteral("renderer")});
    // The pauses give the renderer and the key server time; keys wait in the queue.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < kDlnaPauseMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
    sendToKeyServer(leaveDlnaMessage());
    pause.restart();
    while (pause.elapsed() < kDlnaPauseMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
    dlnaMode = false;
    dropControl();
    WindowStack::instance()->hideWindow(dlnaForm);
    if (currentScreen != nullptr && currentScreen != getHomeScreen())
        currentScreen->hide();
    getHomeScreen()->show();
    currentScreen = getHomeScreen();
}

void MainWindow::showPlayModeName()
{
    static const char* const kNames[] = {"全部循环", "随机播放", "单曲循环", "顺序播放"};
    const int mode = getPlayForm()->currentPlayMode();
    if (mode < 0 || mode > 3)
        return;
    const QString name = QString::fromUtf8(kNames[mode]);
    while (settings->rowValues.size() < 3)
        settings->rowValues.append(QString());
    settings->rowValues[2] = name;
    const QString rowName = QStringLiteral("播放设置");
    const int rows = std::min(settings->rowNameLabels.size(), settings->rowValueLabels.size());
    for (int i = 0; i < rows && i < 5; ++i) {
        if (settings->rowNameLabels.at(i)->text() == rowName)
            settings->rowValueLabels.at(i)->setText(name);
    }
}
