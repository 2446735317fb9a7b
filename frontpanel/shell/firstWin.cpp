#include "firstWin.h"

#include "StatusIcons.h"

firstWin::firstWin(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("firstWin"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    statusIcons = new StatusIconRow(this);
}

firstWin::~firstWin()
{
    delete statusIcons;
}

void firstWin::moveSelection(int delta)
{
    selectedEntry = ((selectedEntry + delta) % 4 + 4) % 4;
}
