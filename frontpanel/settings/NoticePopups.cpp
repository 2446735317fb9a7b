#include "NoticePopups.h"

#include "StatusIcons.h"

namespace {
void setUpPopup(QWidget* popup, const char* name)
{
    popup->setObjectName(QLatin1String(name));
    popup->setGeometry(240, 120, 320, 240);
    popup->setWindowFlags(Qt::FramelessWindowHint);
}
} // namespace

DigSelect::DigSelect(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "DigSelect");
    batteryIcon = new BatteryIcon(this);
}
void DigSelect::setOutputPicture(int) {}

DLANFORM::DLANFORM(QWidget* parent) : BasicWidget(parent) { setUpPopup(this, "DLANFORM"); }

BTFORM::BTFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "BTFORM");
    batteryIcon = new BatteryIcon(this);
}
void BTFORM::setConnectedPicture(int) {}

NOSCREENFORM::NOSCREENFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "NOSCREENFORM");
    batteryIcon = new BatteryIcon(this);
}

IMAGEFORM::IMAGEFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "IMAGEFORM");
    batteryIcon = new BatteryIcon(this);
}
void IMAGEFORM::showNextImage() {}

HELPFORM::HELPFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "HELPFORM");
    batteryIcon = new BatteryIcon(this);
}
void HELPFORM::showHelpPage(int) {}

RestartupnpServer::RestartupnpServer(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "RestartupnpServer");
    batteryIcon = new BatteryIcon(this);
}
void RestartupnpServer::timetohide() {}
