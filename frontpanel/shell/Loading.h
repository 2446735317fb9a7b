// The loading overlay: a full-screen transparent picture with an animated
// busy indicator, shown around slow outside commands. GUI thread only.
#pragma once

#include "BasicWidget.h"

class QLabel;
class QMovie;

class Loading : public BasicWidget {
    Q_OBJECT
public:
    explicit Loading(QWidget* parent = nullptr);
    // Shows the overlay directly and restarts the animation; it is hidden
    // through the window stack.
    void showOverlay();

private:
    QLabel* animation_ = nullptr;
    QMovie* movie_ = nullptr;
};
