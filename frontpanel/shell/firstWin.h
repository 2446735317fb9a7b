// The home screen: four entries (music, favourites, most played, settings),
// one shown at a time as a full-screen picture with a caption. A plain
// widget shown and hidden directly; the dispatcher moves it and the OK
// action reads selectedEntry. GUI thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class StatusIconRow;

// The home screen's layout: one caption label at the bottom.
class firstForm {
public:
    QLabel* label = nullptr;
    void setupUi(QWidget* widget);
};

class firstWin : public QWidget {
    Q_OBJECT
public:
    explicit firstWin(QWidget* parent = nullptr);
    ~firstWin() override;

    // Dispatcher (right +1, left -1, down +1): next or previous entry with
    // wrap-around; redraws.
    void moveSelection(int delta);
    // The caption of the selected entry in the interface language (the
    // label table's first four rows), shown.
    void showCaption();

    // 0 storage browser, 1 favourites, 2 most played, 3 system settings.
    int selectedEntry = 0;
    StatusIconRow* statusIcons = nullptr;
    firstForm ui;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showBackground();

    QPixmap backgrounds_[4];
};
