// The OK key: enter, play or confirm, by the current screen.
#include "MainWindow.h"

#include "AboutForm.h"
#include "AddressForms.h"
#include "BacklightPopups.h"
#include "BoardLines.h"
#include "ConfirmDialogs.h"
#include "DeviceSettings.h"
#include "KeyServerMessages.h"
#include "Loading.h"
#include "MediaDb.h"
#include "MediaLibraryMgr.h"
#include "NetworkForms.h"
#include "NoticePopups.h"
#include "PlayForm.h"
#include "ProgramState.h"
#include "RecentForm.h"
#include "ScandirThread.h"
#include "ServiceForm.h"
#include "Settings.h"
#include "WIFIKeyboard.h"
#include "WifiConfig.h"
#include "WifiForms.h"
#include "WindowStack.h"
#include "collectForm.h"
#include "firstWin.h"
#include "mainForm.h"
#include "updateWin.h"

#include "CommandRunner.h"

#include <QDebug>
#include <QFile>

void MainWindow::handleOkKey()
{
    WindowStack* stack = WindowStack::instance();
    CommandRunner& runner = commandRunner();
    PlayForm* play = getPlayForm();
    QWidget* home = getHomeScreen();
    QWidget* current = currentScreen;
    auto swap = [&](QWidget* shown, QWidget* hidden) {
        stack->showWindow(shown);
        stack->hideWindow(hidden);
        currentScreen = shown;
    };
    auto bringPlayForward = [&] {
        if (currentScreen != play)
            bringForward(play);
    };

    if (current == browser) {
        // The browser's own rows: the roots at "/storage", else folderEntries.
        const int index = browser->selectedIndex();
        if (index < 0 || index >= browser->names.size())
            return;
        if (currentPath == QLatin1String("/storage")) {
            currentRootName = browser->names.at(index);
            currentPath = currentPath + QLatin1Char('/') + currentRootName;
            folderTitle = nameBeforeUnderscore(browser->labels.at(index));
            note(QStringLiteral("mainForm::savePosition"));
            browser->savePosition();
            note(QStringLiteral("mainForm::reloadList 0"));
            browser->reloadList(0);
        } else if (browser->names.at(index).endsWith(QLatin1Char('/'))) {
            currentPath = currentPath + QLatin1Char('/') + browser->labels.at(index);
            note(QStringLiteral("mainForm::savePosition"));
            browser->savePosition();
            note(QStringLiteral("mainForm::reloadList 0"));
            browser->reloadList(0);
        } else {
            if (QFile::exists(boardPath(QStringLiteral("/run/shm/cdbusy"))) &&
                currentRootName == audioCdName) {
                stack->showWindow(busyForm);
                return;
            }
            if (!browser->selectedEntry(nullptr))
                return;
            play->playSource = 1;
            note(QStringLiteral("PlayForm::setPlaylist %1").arg(index));
            play->setPlaylist(folderEntries, index);
            bringPlayForward();
        }
    } else if (current == play) {
        if (play->paused != 1) {
            note(QStringLiteral("PlayForm::pausePlay"));
            (void)play->pausePlay();
        } else {
            note(QStringLiteral("PlayForm::resumePlay"));
            (void)play->resumePlay();
        }
    } else if (current == favouritesForm) {
        const int index = favouritesForm->selectedIndex();
        if (index < 0 || index >= favouritesForm->names.size())
            return;
        if (favouritesForm->names.at(index).endsWith(QLatin1Char('/'))) {
            collectPath = collectPath + QLatin1Char('/') + favouritesForm->labels.at(index);
            note(QStringLiteral("collectForm::savePosition"));
            favouritesForm->savePosition();
            note(QStringLiteral("collectForm::reloadList"));
            favouritesForm->reloadList();
        } else {
            // A copy: playing may re-read the favourites.
            const QList<ListData> list = favouritesForm->favourites();
            if (index >= list.size())
                return;
            note(QStringLiteral("PlayForm::setPlaylist %1").arg(index));
            play->setPlaylist(list, index);
            if (playFormParked)
                skipRequested = true;
            play->playSource = 2;
            gMediaDb->saveMetadata(list, index);
            bringPlayForward();
        }
    } else if (current == recentForm) {
        const QList<ListData> list = recentForm->playlist();
        const int index = recentForm->selectedIndex();
        if (index < 0 || index >= list.size())
            return;
        const ListData& entry = list.at(index);
        qDebug() << "recent form" << entry.url;
        if (entry.url.isEmpty()) {
            qDebug("nothing to play");
            return;
        }
        play->playSource = 3;
        note(QStringLiteral("PlayForm::setPlaylist %1").arg(index));
        play->setPlaylist(list, index);
        bringPlayForward();
    } else if (current == diskUpdateForm) {
        if (diskUpdateForm->okChosen) {
            pumpEvents();
            scandirThread->start();
        }
        swap(browser, diskUpdateForm);
    } else if (current == factoryResetForm) {
        if (factoryResetForm->okChosen) {
            (void)runner.run(QStringLiteral("dd"),
                             {QStringLiteral("if=/dev/zero"),
                              QStringLiteral("of=") + boardPath(QStringLiteral("/dev/fb0")),
                              QStringLiteral("bs=3200"), QStringLiteral("count=480")});
            // The factory settings over the user's; the Wi-Fi networks are forgotten.
            const QString target = boardPath(QStringLiteral("/root/zelk/setting.conf"));
            const QString factory = boardPath(QStringLiteral("/root/setting.conf"));
            QFile factoryFile(factory);
            if (factoryFile.open(QIODevice::ReadOnly)) {
                // The shutdown saves the values in memory: they become the
                // factory ones too, or the save would undo the reset.
                applySettingsText(factoryFile.read(64 * 1024));
                factoryFile.close();
                QFile::remove(target);
                if (!QFile::copy(factory, target))
                    qWarning("factory settings not copied");
            } else {
                qWarning("no factory settings");
            }
            QFile::remove(boardPath(QStringLiteral("/root/zelk/wificonfig")));
            qDebug("reset config,will shutdown ...");
            exitWithStatus(1, 33);
        } else {
            swap(settings, factoryResetForm);
        }
    } else if (current == clearDbForm) {
        if (clearDbForm->okChosen) {
            gMediaDb->clearAll();
            (void)runner.run(QStringLiteral("/bin/bash"),
                             {boardPath(QStringLiteral("/usr/bin/restart_media_service.sh")),
                              QStringLiteral("clean")});
            if (CMediaLibraryMgr* library = CMediaLibraryMgr::getInstance())
                library->removeDatabases();
            qDebug("clean database:will shutdown ...");
            exitWithStatus(0, 0);
        } else {
            swap(settings, clearDbForm);
        }
    } else if (current == dhcpSelectForm) {
        settingDhcp = dhcpSelectForm->selectedRow == 0 ? 1 : 0;
        note(QStringLiteral("IPSettingForm::loadCurrentAddress"));
        ipSettingForm->loadCurrentAddress();
        swap(ipSettingForm, dhcpSelectForm);
    } else if (current == ipSettingForm) {
        note(QStringLiteral("IPSettingForm::saveAddresses"));
        ipSettingForm->saveAddresses();
        swap(dhcpSelectForm, ipSettingForm);
    } else if (current == home) {
        const int entry = getHomeScreen()->selectedEntry;
        if (entry == 0) {
            scanrootdir();
            stack->showWindow(browser);
            note(QStringLiteral("mainForm::reloadList 0"));
            browser->reloadList(0);
            currentScreen = browser;
        } else if (entry == 1) {
            stack->showWindow(favouritesForm);
            currentRootName = QStringLiteral("collect");
            note(QStringLiteral("collectForm::reloadList"));
            favouritesForm->reloadList();
            currentScreen = favouritesForm;
        } else if (entry == 2) {
            stack->showWindow(recentForm);
            note(QStringLiteral("RecentForm::reloadList"));
            recentForm->reloadList();
            currentScreen = recentForm;
        } else if (entry == 3) {
            stack->showWindow(settings);
            currentScreen = settings;
        }
        home->hide();
    } else if (current == networkSettingForm) {
        const int row = networkSettingForm->selectedRow;
        if (row == 0) {
            stack->showWindow(dhcpSelectForm);
            currentScreen = dhcpSelectForm;
        } else if (row == 1) {
            networkSettingForm->hide();
            getLoading()->showOverlay();
            pumpEvents();
            note(QStringLiteral("Settings::scanWifiNetworks"));
            settings->scanWifiNetworks();
            stack->showWindow(wifiListForm);
            stack->hideWindow(getLoading());
            note(QStringLiteral("WIFIListForm::fillNetworkList"));
            wifiListForm->fillNetworkList();
            currentScreen = wifiListForm;
        } else if (row == 2) {
            stack->showWindow(networkPreferForm);
            currentScreen = networkPreferForm;
        } else if (row == 3) {
            stack->showWindow(networkConfirmForm);
            currentScreen = networkConfirmForm;
        }
        stack->hideWindow(networkSettingForm);
    } else if (current == networkPreferForm) {
        note(QStringLiteral("NetworkPreferForm::applyPreference"));
        networkPreferForm->applyPreference();
    } else if (current == wifiListForm) {
        if (wifiScanList.isEmpty())
            return;
        const QString ssid = wifiListForm->selectedText();
        currentSsid = ssid;
        note(QStringLiteral("WIFIKeyboard::setNetworkName"));
        wifiKeyboard->setNetworkName();
        swap(wifiKeyboard, wifiListForm);
        qDebug() << ssid;
    } else if (current == wifiKeyboard) {
        const int key = wifiKeyboard->highlightedKey;
        if (key == 12) {
            swap(wifiListForm, wifiKeyboard);
        }
        const bool connectKey = key == 23 || key == 35;
        if (connectKey) {
            if (currentScreen != nullptr)
                currentScreen->hide();
            getLoading()->showOverlay();
            pumpEvents();
        }
        note(QStringLiteral("WIFIKeyboard::pressKey"));
        wifiKeyboard->pressKey();
        if (connectKey) {
            stack->hideWindow(getLoading());
            stack->showWindow(wifiListForm);
            wifiListForm->setSelectedMark(QStringLiteral("/root/image/selected.png"));
            stack->hideWindow(wifiKeyboard);
            currentScreen = wifiListForm;
        }
    } else if (current == settings) {
        const int row = settings->currentRow;
        qDebug("settings row %d", row);
        if (row == 6) {
            shownetworksettingmainform();
            stack->hideWindow(settings);
        } else if (row == 9) {
            openFromSettings(formatConfirmForm);
        } else if (row == 10) {
            getLoading()->showOverlay();
            pumpEvents();
            (void)runner.run(QStringLiteral("/bin/sh"), {boardPath(QStringLiteral("/root/findupdate.sh"))});
            stack->hideWindow(getLoading());
            if (findUpdateFile() == 1) {
                stack->showWindow(updateWindow);
                note(QStringLiteral("updateWin::setFirmwareName ") + firmwareVersion);
                updateWindow->setFirmwareName(firmwareVersion);
                previousScreen = currentScreen;
                currentScreen = updateWindow;
            }
        } else if (row == 11) {
            openFromSettings(clearDbForm);
        } else if (row == 12) {
            openFromSettings(factoryResetForm);
        } else if (row == 13) {
            openFromSettings(getAboutForm());
        } else if (row == 14) {
            openFromSettings(serviceForm);
        }
    } else if (current == getAboutForm()) {
        swap(settings, getAboutForm());
    } else if (current == formatConfirmForm) {
        if (formatConfirmForm->okChosen)
            formatDisk();
        else
            swap(settings, formatConfirmForm);
    } else if (current == updateWindow) {
        if (findUpdateFile() == 1) {
            qDebug("update:will shutdown ...");
            exitWithStatus(0, 10);
        } else {
            swap(settings, updateWindow);
        }
    } else if (current == digSelect) {
        const QByteArray message = digitalInputMessage(digSelect->inputIndex);
        if (!message.isEmpty())
            sendToKeyServer(message);
        stack->hideWindow(digSelect);
        stack->showWindow(digInput);
        digitalInputChosen = true;
        note(QStringLiteral("DigInput::showInput 0 %1").arg(digSelect->inputIndex));
        digInput->showInput(false, digSelect->inputIndex);
        currentScreen = digInput;
    } else if (current == serviceForm) {
        qDebug("service form press ok button");
        serviceConfirmForm->setServiceIndex(serviceForm->selectedRow);
        swap(serviceConfirmForm, serviceForm);
    } else if (current == serviceConfirmForm) {
        if (serviceConfirmForm->okChosen) {
            note(QStringLiteral("ServiceForm::restartSelectedService %1").arg(serviceConfirmForm->serviceIndex));
            serviceForm->restartSelectedService(serviceConfirmForm->serviceIndex);
        }
        stack->hideWindow(serviceConfirmForm);
        stack->showWindow(serviceForm);
        currentScreen = serviceForm;
    } else if (current == networkConfirmForm) {
        if (networkConfirmForm->okChosen) {
            note(QStringLiteral("confirmNetworkForm::onConfirmed"));
            networkConfirmForm->onConfirmed();
        }
        stack->hideWindow(networkConfirmForm);
        stack->showWindow(networkSettingForm);
        currentScreen = networkSettingForm;
    }
}

void MainWindow::openFromSettings(QWidget* screen)
{
    WindowStack::instance()->showWindow(screen);
    currentScreen = screen;
    WindowStack::instance()->hideWindow(settings);
}

void MainWindow::formatDisk()
{
    WindowStack* stack = WindowStack::instance();
    QFile hdd(boardPath(QStringLiteral("/run/shm/hdd")));
    if (hdd.exists()) {
        if (hdd.open(QIODevice::ReadOnly)) {
            QString disk;
            while (!hdd.atEnd()) {
                QByteArray line = hdd.readLine(129);
                dropLineFeed(&line);
                disk = QString::fromUtf8(line).remove(QStringLiteral("/storage/"));
            }
            for (int i = 0; i < storageDirs.size() && i < storageLabels.size(); ++i) {
                if (storageDirs.at(i) == disk)
                    disk.remove(storageLabels.at(i));
            }
            gMediaDb->removeStorage(disk);
        } else {
            qDebug() << "open file" << hdd.errorString();
        }
    }
    gMediaDb->removeStorage(QStringLiteral("collect"));
    if (playFormParked)
        getPlayForm()->stopPlayback();
    getLoading()->showOverlay();
    pumpEvents();
    (void)commandRunner().run(boardPath(QStringLiteral("/work/mSata.sh")), {});
    if (currentScreen != nullptr)
        currentScreen->hide();
    gMediaDb->refresh();
    timeoutscanrootdir();
    stack->hideWindow(formatConfirmForm);
    stack->hideWindow(getLoading());
    stack->showWindow(settings);
    currentScreen = settings;
}
