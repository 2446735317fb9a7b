#include "AboutForm.h"

#include "StatusIcons.h"

AboutForm::AboutForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    batteryIcon = new BatteryIcon(this);
}
