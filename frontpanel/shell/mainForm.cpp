#include "mainForm.h"

mainForm::mainForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("mainForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    connect(this, &mainForm::receiveDeviceChangeSignal, this, &mainForm::onDeviceChanged);
}

void mainForm::moveSelection(int) {}
void mainForm::reloadList(int) {}
void mainForm::savePosition() {}
void mainForm::goUp() {}
void mainForm::dropPosition() {}
void mainForm::readFilelistExt(const QString&) {}
void mainForm::onDeviceChanged() {}
