// The storage browser: walks the storage devices below "/storage" and
// their folders, five rows at a time. It has no keys of its own: the
// dispatcher and the OK actions call its operations and read its fields
// (names, labels, currentIndex, topIndex, rowIndex, isEmpty) and the
// program-wide folderEntries, its entries below the root. GUI thread only.
#pragma once

#include "ListScreen.h"

#include <QStringList>

struct ListData;

// A storage label up to its first "_" (the whole label when it has none).
QString nameBeforeUnderscore(const QString& label);
// The label made unique among those taken: while it is taken, the next
// decimal counter (1, 2, ...) is appended to it as it stands, so a third
// "X" becomes "X12".
QString uniqueRootLabel(const QStringList& taken, QString label);

class mainForm : public ListScreen {
    Q_OBJECT
public:
    explicit mainForm(QWidget* parent = nullptr);

    // Dispatcher (up -1, down +1, left -5, right +5): moves the selection by
    // the paging rule and redraws the page; nothing on an empty list.
    void moveSelection(int delta);
    // Reloads currentPath and shows its first page: source 0 lists it
    // through the database facade (blocks while tags are read), 1 only
    // checks it after a device change (readFilelistExt).
    void reloadList(int source);
    // OK action, before it enters a device or folder: pushes the position.
    void savePosition();
    // Back key, after currentPath lost its last component: lists the parent
    // and restores its saved position when its entry count is unchanged.
    void goUp();
    // Back key, after goUp and when leaving the root: pops a position.
    void dropPosition();
    // After a device change: the root is rebuilt; below it the lists stay
    // while the folder exists and are emptied when it was removed.
    void readFilelistExt(const QString& path);

    // Device folder names from "/run/shm/usb", "/run/shm/tf", "/run/shm/hdd",
    // read at every reload of the root.
    QStringList usbDevices;
    QStringList tfDevices;
    QStringList hddDevices;
    PositionStack positions;

signals:
    void receiveDeviceChangeSignal();

public slots:
    void onDeviceChanged();

protected:
    void showEvent(QShowEvent* event) override;
    QString rowText(int entry) const override;
    QString rowIcon(int entry) const override;
    // folderEntries below the root; none at the root.
    const QList<ListData>* entries() const override;

private:
    static bool atRoot();
    void readFilelist(const QString& path);
    void readRootList();
    void readDeviceLists();
    void showHeader();
    void showEmpty();
    void showRootTitle();
};
