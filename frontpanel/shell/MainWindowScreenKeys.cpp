// The key handlers of the back, up/down and left/right keys, screen by
// screen, and the small steps they share (digital input, picture, DLNA
// leave, play mode name). Called from the key dispatcher only.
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
