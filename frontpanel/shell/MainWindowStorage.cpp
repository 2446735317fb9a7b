// Storage roots and device changes: the folders below "/storage" as the
// storage browser's root, rebuilt at start-up, on a device change signal and
// after a disk format.
#include "MainWindow.h"

#include "Loading.h"
#include "ProgramState.h"
#include "WindowStack.h"
#include "mainForm.h"

#include "CommandRunner.h"

#include <QDebug>
#include <QDir>
#include <QFile>

void MainWindow::listSubDirs(const QString& folder)
{
    storageDirs = QDir(boardPath(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

void MainWindow::scanrootdir()
{
    listSubDirs(QStringLiteral("/storage"));
    storageLabels = storageDirs;
}

void MainWindow::timeoutscanrootdir()
{
    scanrootdir();
}

void MainWindow::onDeviceChange()
{
    timeoutscanrootdir();
    if (browser != nullptr)
        emit browser->receiveDeviceChangeSignal();
}

void MainWindow::getdatacdlabel() {}

void MainWindow::restoreLastPlay(int, bool) {}

void MainWindow::scanover()
{
    WindowStack::instance()->hideWindow(getLoading());
    const bool started = scanStarted;
    if (scanStarted) {
        QFile flag(boardPath(QStringLiteral("/run/shm/restartserver")));
        if (!flag.open(QIODevice::WriteOnly | QIODevice::Append))
            qWarning("cannot touch the restart flag");
        scanStarted = false;
    }
    qDebug() << "scanover" << started;
}

// The favourite key in the storage browser and on the now-playing screen.
void MainWindow::processListFormFavorite() {}
void MainWindow::favouritePlayingEntry() {}
