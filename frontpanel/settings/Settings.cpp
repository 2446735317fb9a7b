#include "Settings.h"

Settings::Settings(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("Settings"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}

void Settings::moveCursor(int) {}
void Settings::changeValue(int) {}
void Settings::refreshLabels() {}
void Settings::scanWifiNetworks() {}
