// The digital-input notice and the backlight level pop-up, and the
// external clock switch.
#pragma once

#include "BasicWidget.h"

class BatteryIcon;

class DigInput : public BasicWidget {
    Q_OBJECT
public:
    explicit DigInput(QWidget* parent = nullptr);
    // Background for input 0 (coaxial 1), 1 (coaxial 2) or 2 (optical).
    void showInput(bool firstSet, int input);
    BatteryIcon* batteryIcon = nullptr;
};

class BackLight : public BasicWidget {
    Q_OBJECT
public:
    explicit BackLight(QWidget* parent = nullptr);
    void changeLevel(int delta);
    BatteryIcon* batteryIcon = nullptr;
};

// Writes GPIO 90 from settingExternalClock.
void applyExternalClock();
// settingExternalClock, 0 or 1.
int isExternalClockOn();
// GPIO 90's value, 0 when the read fails.
int readExternalClockGpio();
// The Settings screen's digital-output row; no effect in the front panel.
void onDigitalOutputChanged(int value);
