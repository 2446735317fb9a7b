// Storage roots and device changes: the folders below "/storage" as the
// storage browser's root, rebuilt at start-up, on a device change signal and
// after a disk format; the data CD's label; the last play at start-up.
#include "MainWindow.h"

#include "BoardLines.h"
#include "DeviceSettings.h"
#include "Loading.h"
#include "PlayForm.h"
#include "ProgramState.h"
#include "WindowStack.h"
#include "mainForm.h"

#include "CommandRunner.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>

#include <cstdio>

namespace {

// Taken by timeoutscanrootdir while it rebuilds storageDirs and storageLabels.
QMutex rootMutex;

// (folder name, label) per usable line of the mount list: fields split by
// one tab, empty fields counted; field 1 is the label, field 1 + field 2
// the folder name. A missing list gives no pairs.
QList<QPair<QString, QString>> readMountPairs()
{
    QList<QPair<QString, QString>> pairs;
    QList<QByteArray> lines;
    if (readLines(boardPath(QStringLiteral("/run/shm/mountlist")), 1024, &lines) != 0)
        return pairs;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() <= 2)
            continue;
        const QString label = QString::fromUtf8(fields.at(1));
        pairs.append({label + QString::fromUtf8(fields.at(2)), label});
    }
    return pairs;
}

// Rebuilds the two lists from the folders under "/storage" and the mount
// list. Without mount pairs the folders are kept unlabelled, or dropped
// (all but the audio CD and the network shares) when `dropWithoutPairs`.
void rebuildRoots(MainWindow* window, bool dropWithoutPairs)
{
    window->listSubDirs(QStringLiteral("/storage"));
    storageLabels.clear();
    const QList<QPair<QString, QString>> pairs = readMountPairs();
    QStringList folders;
    QStringList labels;
    for (const QString& folder : qAsConst(storageDirs)) {
        if (folder == audioCdName || folder == QLatin1String("Network")) {
            folders.append(folder);
            labels.append(folder);
        } else if (pairs.isEmpty()) {
            if (!dropWithoutPairs)
                folders.append(folder);
        } else {
            for (const auto& pair : pairs) {
                if (pair.first == folder) {
                    folders.append(folder);
                    labels.append(pair.second);
                }
            }
        }
    }
    storageDirs = folders;
    storageLabels = labels;
}

} // namespace

void MainWindow::listSubDirs(const QString& folder)
{
    storageDirs.clear();
    const QDir dir(boardPath(folder));
    if (!dir.exists() || !dir.isReadable()) {
        std::printf("can't open dir.\n");
        return;
    }
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // entryInfoList follows links: a link is taken when its target is a folder.
        if (entry.isSymLink())
            std::printf("%s\r\n", entry.symLinkTarget().toUtf8().constData());
        storageDirs.append(entry.fileName());
    }
}

void MainWindow::timeoutscanrootdir()
{
    {
        QMutexLocker lock(&rootMutex);
        rebuildRoots(this, false);
    }
    if (storageDirs.size() != previousRootCount) {
        previousRootCount = storageDirs.size();
        if (browser != nullptr && currentScreen == browser && currentPath == QLatin1String("/storage")) {
            note(QStringLiteral("mainForm::reloadList 0"));
            browser->reloadList(0);
        }
    }
    getdatacdlabel();
}

void MainWindow::scanrootdir()
{
    listSubDirs(QStringLiteral("/storage"));
    timeoutscanrootdir();
    storageLabels = storageDirs;
    previousRootCount = storageDirs.size();
}

void MainWindow::onDeviceChange()
{
    qDebug("MainWindow::onDeviceChange()");
    qDebug("will reload root dir");
    rebuildRoots(this, true);
    previousRootCount = storageDirs.size();
    getdatacdlabel();
    qDebug("reload root dir complete");
    if (browser != nullptr)
        emit browser->receiveDeviceChangeSignal();
}

void MainWindow::getdatacdlabel()
{
    const QString path = boardPath(QStringLiteral("/run/shm/dataCD"));
    if (!QFileInfo::exists(path)) {
        dataCdName.clear();
        return;
    }
    QList<QByteArray> lines;
    if (readLines(path, 128, &lines) != 0 || lines.isEmpty())
        return; // an empty (or unreadable) description leaves the name
    dataCdName = QString::fromUtf8(lines.first()).remove(QStringLiteral("/storage/"));
}

void MainWindow::restoreLastPlay(int, bool busy)
{
    PlayForm* play = getPlayForm();
    if (play == nullptr)
        return;
    play->loadLastPlaylist();
    qDebug("last playlist restored: %d entries, autoplay %d%s", static_cast<int>(play->playlist.size()),
           settingAutoplay, busy ? ", the service is busy" : "");
    if (!settingAutoplay)
        return;
    QList<QByteArray> lines;
    QString error;
    if (readLines(boardPath(QStringLiteral("/root/zelk/lastplayfile")), 255, &lines, &error) != 0) {
        qDebug() << "open file" << error;
        return;
    }
    if (lines.isEmpty() || lines.first().isEmpty())
        return;
    const QString id = QString::fromUtf8(lines.first());
    note(QStringLiteral("PlayForm::playById ") + id);
    if (play->playById(id, busy) == 0 && currentScreen != play)
        bringForward(play);
}

void MainWindow::scanover()
{
    WindowStack::instance()->hideWindow(getLoading());
    const bool started = scanStarted;
    if (scanStarted) {
        // The media service restarts once the scan that the home key began is over.
        QFile flag(boardPath(QStringLiteral("/run/shm/restartserver")));
        if (!flag.open(QIODevice::WriteOnly | QIODevice::Append))
            qWarning("cannot touch the restart flag");
        scanStarted = false;
    }
    qDebug() << "scanover" << started;
}
