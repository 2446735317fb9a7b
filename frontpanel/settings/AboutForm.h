// The system information screen.
#pragma once

#include "BasicWidget.h"

class BatteryIcon;

class AboutForm : public BasicWidget {
    Q_OBJECT
public:
    explicit AboutForm(QWidget* parent = nullptr);
    BatteryIcon* batteryIcon = nullptr;
};
