#include "volumnWin.h"

#include "StatusIcons.h"

#include <QTimer>

volumnWin::volumnWin(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("volumnWin"));
    setGeometry(240, 120, 320, 240);
    setWindowFlags(Qt::FramelessWindowHint);
    batteryIcon = new BatteryIcon(this);
    hideTimer_ = new QTimer(this);
    hideTimer_->setInterval(2000);
}

void volumnWin::changeVolume(int) {}
void volumnWin::onHideTimer() {}
