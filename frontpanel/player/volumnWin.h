// The volume overlay: the volume as a number and a bar; hides itself two
// seconds after it was shown.
#pragma once

#include "BasicWidget.h"

class BatteryIcon;
class QTimer;

class volumnWin : public BasicWidget {
    Q_OBJECT
public:
    explicit volumnWin(QWidget* parent = nullptr);

    // Volume += step within 0..100; the now-playing screen receives it.
    void changeVolume(int step);

    BatteryIcon* batteryIcon = nullptr;

public slots:
    void onHideTimer();

protected:
    QTimer* hideTimer_ = nullptr;
};
