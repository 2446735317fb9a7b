#include "NewForm.h"

#include "StatusIcons.h"

NewForm::NewForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("NewForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    batteryIcon = new BatteryIcon(this);
}

void NewForm::moveCursor(int) {}
void NewForm::refreshList() {}
void NewForm::pushFolder() {}
void NewForm::popFolder() {}
