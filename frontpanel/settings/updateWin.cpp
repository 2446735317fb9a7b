#include "updateWin.h"

#include "StatusIcons.h"

updateWin::updateWin(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("updateWin"));
    setGeometry(240, 120, 320, 240);
    setWindowFlags(Qt::FramelessWindowHint);
    batteryIcon = new BatteryIcon(this);
}

void updateWin::setFirmwareName(const QString&) {}
