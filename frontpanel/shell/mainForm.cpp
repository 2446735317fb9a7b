/*
 * Turns currentPath into rows: at "/storage" they come from storageDirs and storageLabels, below
 * it from a database listing copied into folderEntries. names and labels run in step, and so does
 * folderEntries below the root, so one index addresses the same row in each. Callers set
 * currentPath first; reloadList and goUp then read the lists, settle the selection and draw. A
 * device change arrives through onDeviceChanged and takes the lighter path that checks the folder
 * without listing it again.
 */
#include "mainForm.h"

#include "BoardLines.h"

#include "CommandRunner.h"
#include "DeviceSettings.h"
#include "Loading.h"
#include "MainWindow.h"
#include "MediaDb.h"
#include "ProgramState.h"
#include "ScreenLook.h"
#include "Ticker.h"
#include "WindowStack.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QShowEvent>

#include <cerrno>
#include <cstdio>

namespace {
const QString kRoot = QStringLiteral("/storage");
const QString kImage = QStringLiteral("/root/image/");

QString picture(const char* name)
{
    return kImage + QLatin1String(name);
}

// One device folder per line, as the board's scripts write them; a line is
// at most 128 bytes. A file that cannot be opened leaves the list empty.
void readDeviceFile(const QString& path, QStringList* devices, const char* openMessage,
                    const char* missingMessage)
{
    devices->clear();
    QFile file(boardPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        // perror prints the text for errno, which QFile does not promise to set, so it is set
        // here.
        errno = ENOENT;
        std::perror(openMessage);
        qDebug("%s", missingMessage);
        return;
    }
    while (!file.atEnd()) {
        QByteArray line = file.readLine(128);
        dropLineFeed(&line);
        // "/storage/sda1" becomes "sda1", the form in which rowIcon and showHeader look devices
        // up.
        devices->append(QString::fromUtf8(line).remove(QStringLiteral("/storage/")));
    }
}
} // namespace

// "Music_a" gives "Music"; a label that starts with "_" gives an empty text.
QString nameBeforeUnderscore(const QString& label)
{
    const int underscore = label.indexOf(QLatin1Char('_'));
    return underscore < 0 ? label : label.left(underscore);
}

// Each round lengthens the label, so the loop ends at the latest when it is longer than all those
// taken.
QString uniqueRootLabel(const QStringList& taken, QString label)
{
    int counter = 1;
    while (taken.contains(label))
        label += QString::number(counter++);
    return label;
}

mainForm::mainForm(QWidget* parent)
    : ListScreen(parent, QStringLiteral("mainForm"), 44, kTransparentRowStyle, picture("bj.png"),
                 picture("listlabel.png"))
{
    ui.label_41->setText(QCoreApplication::translate("mainForm", "浏览歌曲"));
    // With the default connection type, a signal emitted from another thread is queued, and the
    // slot still runs in this widget's thread.
    connect(this, &mainForm::receiveDeviceChangeSignal, this, &mainForm::onDeviceChanged);
}

bool mainForm::atRoot()
{
    return currentPath == kRoot;
}

// The root's rows have no ListData behind them, hence null there.
const QList<ListData>* mainForm::entries() const
{
    return atRoot() ? nullptr : &folderEntries;
}

// Only appends to names and labels, so the caller must have cleared both. Each label is compared
// with those already added: two devices "Music" become "Music" and "Music1".
void mainForm::readRootList()
{
    qDebug() << "now print all dirs" << storageDirs;
    qDebug() << "print all labels" << storageLabels;
    // At the root there is no folder on screen.
    folderEntries.clear();
    for (int i = 0; i < storageDirs.size(); ++i) {
        names.append(storageDirs.at(i));
        // A root without a label of its own (no mount list) shows its folder name.
        const QString label = i < storageLabels.size() ? storageLabels.at(i) : storageDirs.at(i);
        labels.append(uniqueRootLabel(labels, label));
    }
}

// The root test looks at currentPath, not at the argument; reloadList and goUp both pass
// currentPath, so the two agree.
void mainForm::readFilelist(const QString& path)
{
    names.clear();
    labels.clear();
    stopTicker();
    if (atRoot()) {
        readRootList();
        return;
    }
    qDebug() << "path" << path;
    folderEntries.clear();
    Loading* loading = getLoading();
    if (loading != nullptr) {
        loading->showOverlay();
        // Lets the overlay be painted before listDir blocks this thread.
        QCoreApplication::processEvents();
    }
    // The result of listDir is taken from currentListing, which is why that list is emptied when
    // there is no database.
    if (gMediaDb != nullptr)
        gMediaDb->listDir(path);
    else
        currentListing.clear();
    if (loading != nullptr) {
        WindowStack::instance()->hideWindow(loading);
        QCoreApplication::processEvents();
    }
    for (const ListData& entry : currentListing) {
        folderEntries.append(entry);
        labels.append(entry.title);
        // A folder's name ends in "/", its label does not; a file has the same text in both.
        names.append(entry.isContainer != 0 ? entry.title + QLatin1Char('/') : entry.title);
    }
}

void mainForm::readFilelistExt(const QString& path)
{
    qDebug() << "mainForm::readFilelistExt(" << path << ")";
    qDebug() << "current path:" << currentPath;
    qDebug() << "root path:" << kRoot;
    if (atRoot()) {
        names.clear();
        labels.clear();
        stopTicker();
        readRootList();
        return;
    }
    qDebug() << "check current path:" << path;
    // An existing folder keeps its lists as they are, so files added or removed inside it do not
    // show yet. When the folder is gone, all the lists are emptied and reloadList ends in
    // showEmpty.
    if (QDir(boardPath(path)).exists()) {
        qDebug() << "current path:" << path << ",not change";
        return;
    }
    qDebug() << "current path:" << path << ",removed,clean list";
    names.clear();
    labels.clear();
    stopTicker();
    currentListing.clear();
    folderEntries.clear();
}

void mainForm::readDeviceLists()
{
    readDeviceFile(QStringLiteral("/run/shm/tf"), &tfDevices, "open file:[/run/shm/tf]",
                   "not found tf card");
    readDeviceFile(QStringLiteral("/run/shm/hdd"), &hddDevices, "open file:[/run/shm/hdd] ",
                   "not found hdd");
    readDeviceFile(QStringLiteral("/run/shm/usb"), &usbDevices, "open file:[/run/shm/usb]",
                   "can not find usb device");
}

void mainForm::showEmpty()
{
    resetSelection();
    clearRows();
    stopTicker();
    isEmpty = true;
    setRowsVisible(false);
    setScreenBackground(this, settingLanguage == 0 ? picture("listempty.png")
                                                    : picture("empty.png"));
}

// Any source other than 1 lists the folder. The selection returns to the first row in either case,
// even when source 1 left the lists unchanged.
void mainForm::reloadList(int source)
{
    if (source == 1)
        readFilelistExt(currentPath);
    else
        readFilelist(currentPath);
    if (!atRoot())
        showHeader();
    entryCount = labels.size();
    resetSelection();
    if (labels.isEmpty()) {
        showEmpty();
        return;
    }
    isEmpty = false;
    setScreenBackground(this, picture("34.jpg"));
    setRowsVisible(true);
    // Must come before fillRows, because the root's icons are chosen from these device lists.
    // showHeader and goUp work with the lists as last read here.
    if (atRoot())
        readDeviceLists();
    clearRows();
    fillRows();
    showSelection();
}

// Cutting at "_" can make two rows look alike: "disk_a" and its duplicate "disk_a1" both show as
// "disk". The full labels stay distinct.
QString mainForm::rowText(int entry) const
{
    const QString label = labels.value(entry);
    return atRoot() ? nameBeforeUnderscore(label) : label;
}

// At the root the first match wins. The audio CD is recognised by its label, the others by folder
// name, and an unknown device gets the USB picture.
QString mainForm::rowIcon(int entry) const
{
    if (!atRoot())
        return ListScreen::rowIcon(entry);
    const QString name = names.value(entry);
    if (labels.value(entry) == audioCdName)
        return picture("audiocd.png");
    if (name == dataCdName)
        return picture("datacd.png");
    if (usbDevices.contains(name))
        return picture("usb.png");
    if (tfDevices.contains(name))
        return picture("tf.png");
    if (hddDevices.contains(name))
        return picture("hdd.png");
    if (name == QLatin1String("Network"))
        return picture("samba.png");
    return picture("usb.png");
}

void mainForm::showHeader()
{
    QString device = currentPath;
    // "/storage/sda1/Rock" becomes "sda1/Rock", whose first part "sda1" is the device.
    device.remove(QStringLiteral("/storage/"));
    device = device.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    QString icon = picture("listlabel.png");
    // These tests are not exclusive: the last match wins, so a later test overrides an earlier
    // one. No match keeps the general list icon.
    if (hddDevices.contains(device))
        icon = picture("hdd.png");
    if (usbDevices.contains(device))
        icon = picture("usb.png");
    if (tfDevices.contains(device))
        icon = picture("tf.png");
    if (device == dataCdName)
        icon = picture("datacd.png");
    if (device == audioCdName)
        icon = picture("audiocd.png");
    if (device == QLatin1String("Network"))
        icon = picture("samba.png");
    ui.label_7->clear();
    setPicture(ui.label_7, icon);
    ui.label_41->setText(folderTitle);
}

void mainForm::moveSelection(int delta)
{
    stepSelection(delta);
}

void mainForm::savePosition()
{
    // The entry count goes with the position, so that a list that changed meanwhile can be told
    // apart on return.
    positions.push(labels.size(), currentIndex, rowIndex, topIndex);
}

void mainForm::dropPosition()
{
    positions.pop();
}

// Reads the saved position without popping it here; dropPosition does that afterwards. The
// position is restored before fillRows, so that the right page is drawn.
void mainForm::goUp()
{
    readFilelist(currentPath);
    clearRows();
    entryCount = labels.size();
    if (labels.isEmpty()) {
        // A parent that lost its entries meanwhile shows as the empty list,
        // so that no key acts on a row that is gone.
        showEmpty();
        if (atRoot()) {
            setPicture(ui.label_7, picture("listlabel.png"));
            showRootTitle();
        }
        return;
    }
    isEmpty = false;
    restorePosition(positions);
    fillRows();
    setScreenBackground(this, picture("34.jpg"));
    setRowsVisible(true);
    showSelection();
    // Below the root showHeader put the device's icon and the folder title here; back at the root
    // both must be replaced.
    if (atRoot()) {
        setPicture(ui.label_7, picture("listlabel.png"));
        showRootTitle();
    }
}

void mainForm::onDeviceChanged()
{
    qDebug("mainForm::onDeviceChanged()");
    reloadList(1);
}

void mainForm::showRootTitle()
{
    // Also called on each show, where a folder below the root must keep its own title.
    if (!atRoot())
        return;
    static const char* const titles[4] = {"浏览歌曲", "Browsing", "音楽ファイル一覧", "곡명 검색"};
    setTitleByLanguage(titles);
}

void mainForm::showEvent(QShowEvent* event)
{
    ListScreen::showEvent(event);
    showRootTitle();
}
