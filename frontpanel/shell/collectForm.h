// The favourites screen: the favourite songs and folders below collectPath.
#pragma once

#include "BasicWidget.h"

#include <QStringList>

class collectForm : public BasicWidget {
    Q_OBJECT
public:
    explicit collectForm(QWidget* parent = nullptr);

    void moveSelection(int delta);
    // Reads the favourites and shows the first page.
    void reloadList();
    void savePosition();
    // Re-reads the favourites (collectPath already shortened) at the saved position.
    void goUp();
    void dropPosition();
    void refreshPage();
    void onResume() override;

    QStringList names;
    QStringList labels;
    bool isEmpty = false;
    int currentIndex = 0;
    int topIndex = 0;
    int rowIndex = 0;
    int entryCount = 0;
};
