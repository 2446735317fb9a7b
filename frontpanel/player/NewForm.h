// The internet-radio list screen.
#pragma once

#include "BasicWidget.h"

#include <QStack>
#include <QStringList>

class BatteryIcon;

class NewForm : public BasicWidget {
    Q_OBJECT
public:
    explicit NewForm(QWidget* parent = nullptr);

    void moveCursor(int step);
    void refreshList();
    void pushFolder();
    void popFolder();

    QString currentPath = QStringLiteral("/media/ram/list/Internet Radio/");
    QStringList entryNames;
    QStack<int> rowStack;
    QStack<QString> pathStack;
    BatteryIcon* batteryIcon = nullptr;
};
