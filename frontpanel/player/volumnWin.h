// The volume overlay: the volume as a number and a bar; hides itself two
// seconds after the last change. GUI thread.
#pragma once

#include "BasicWidget.h"

class BatteryIcon;
class QLabel;
class QSlider;
class QTimer;

class volumnWin : public BasicWidget {
    Q_OBJECT
public:
    explicit volumnWin(QWidget* parent = nullptr);

    // Volume += step within 0..100; the now-playing screen receives it and
    // the hide timer starts again.
    void changeVolume(int step);
    bool hideTimerActive() const;

    BatteryIcon* batteryIcon = nullptr;
    QLabel* label_5 = nullptr;          // the volume as a number
    QSlider* horizontalSlider = nullptr; // the volume as a bar
    QLabel* label = nullptr;            // the icon

public slots:
    void onHideTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Passes the volume on (the main window's now-playing screen).
    virtual void sendVolume(int value);

    QTimer* hideTimer_ = nullptr;

private:
    void showVolume();
};
