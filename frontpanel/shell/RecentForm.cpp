#include "RecentForm.h"

RecentForm::RecentForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("RecentForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}

void RecentForm::moveSelection(int) {}
void RecentForm::reloadList() {}
void RecentForm::onResume() {}
