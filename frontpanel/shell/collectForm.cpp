#include "collectForm.h"

collectForm::collectForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("collectForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}

void collectForm::moveSelection(int) {}
void collectForm::reloadList() {}
void collectForm::savePosition() {}
void collectForm::goUp() {}
void collectForm::dropPosition() {}
void collectForm::refreshPage() {}
void collectForm::onResume() {}
