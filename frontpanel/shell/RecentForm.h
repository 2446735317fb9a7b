// The most-played screen: the songs of mostPlayedList.
#pragma once

#include "BasicWidget.h"

#include <QStringList>

class RecentForm : public BasicWidget {
    Q_OBJECT
public:
    explicit RecentForm(QWidget* parent = nullptr);

    void moveSelection(int delta);
    // Fills the lists from mostPlayedList and shows the first page.
    void reloadList();
    void onResume() override;

    QStringList names;
    QStringList labels;
    bool isEmpty = false;
    int currentIndex = 1;
    int topIndex = 0;
    int rowIndex = 0;
    int entryCount = 0;
    int playedCount = 0;
};
