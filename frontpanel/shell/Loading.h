// The loading overlay: a full-screen transparent picture with an animated
// busy indicator, shown around slow outside commands. GUI thread only.
#pragma once

#include "BasicWidget.h"

class QLabel;
class QMovie;
class QTimer;

class Loading : public BasicWidget {
    Q_OBJECT
public:
    explicit Loading(QWidget* parent = nullptr);
    // Shows the overlay directly and restarts the animation; it is hidden
    // through the window stack.
    void showOverlay();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* animation_ = nullptr;
    QTimer* spin_ = nullptr; // steps the drawn indicator when there is no animation
    int angle_ = 0;
    QMovie* movie_ = nullptr;
};
