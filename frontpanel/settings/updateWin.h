// The firmware update prompt.
#pragma once

#include "BasicWidget.h"

class BatteryIcon;

class updateWin : public BasicWidget {
    Q_OBJECT
public:
    explicit updateWin(QWidget* parent = nullptr);
    // Sets the prompt naming the version found.
    void setFirmwareName(const QString& version);
    BatteryIcon* batteryIcon = nullptr;
};
