// The home screen: four entries (music, favourites, most played, settings),
// one shown at a time as a full-screen picture with a caption.
#pragma once

#include <QWidget>

class StatusIconRow;

class firstWin : public QWidget {
    Q_OBJECT
public:
    explicit firstWin(QWidget* parent = nullptr);
    ~firstWin() override;

    // Next or previous entry with wrap-around; redraws.
    void moveSelection(int delta);

    int selectedEntry = 0;
    StatusIconRow* statusIcons = nullptr;
};
