#include "BacklightPopups.h"

#include "DeviceSettings.h"
#include "StatusIcons.h"

DigInput::DigInput(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("DigInput"));
    setGeometry(240, 120, 320, 240);
    setWindowFlags(Qt::FramelessWindowHint);
    batteryIcon = new BatteryIcon(this);
}

void DigInput::showInput(bool, int) {}

BackLight::BackLight(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("BackLight"));
    setGeometry(240, 120, 320, 240);
    setWindowFlags(Qt::FramelessWindowHint);
    batteryIcon = new BatteryIcon(this);
}

void BackLight::changeLevel(int) {}

void applyExternalClock() {}
int isExternalClockOn() { return settingExternalClock ? 1 : 0; }
int readExternalClockGpio() { return 0; }
void onDigitalOutputChanged(int) {}
