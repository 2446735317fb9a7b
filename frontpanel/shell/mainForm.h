// The storage browser: walks the storage devices below "/storage" and
// their folders; the dispatcher and the OK actions call its operations.
#pragma once

#include "BasicWidget.h"

#include <QStringList>

class mainForm : public BasicWidget {
    Q_OBJECT
public:
    explicit mainForm(QWidget* parent = nullptr);

    // Moves the selection by -1, +1, -5 or +5 and redraws the page.
    void moveSelection(int delta);
    // Reloads currentPath: 0 through the database facade, 1 after a device change.
    void reloadList(int source);
    void savePosition();
    // Reloads the parent folder (currentPath already shortened) at its saved position.
    void goUp();
    void dropPosition();
    void readFilelistExt(const QString& path);

    QStringList names;
    QStringList labels;
    bool isEmpty = false;
    int currentIndex = 0;
    int topIndex = 0;
    int rowIndex = 0;
    int entryCount = 0;

signals:
    void receiveDeviceChangeSignal();

public slots:
    void onDeviceChanged();
};
