#include "WIFIKeyboard.h"

#include <QLineEdit>

WIFIKeyboard::WIFIKeyboard(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("WIFIKeyboard"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    lineEdit = new QLineEdit(this);
    lineEdit->setGeometry(100, 100, 600, 50);
}

void WIFIKeyboard::keyLeft() {}
void WIFIKeyboard::keyRight() {}
void WIFIKeyboard::keyUp() {}
void WIFIKeyboard::keyDown() {}
void WIFIKeyboard::pressKey() {}
void WIFIKeyboard::backspace()
{
    lineEdit->backspace();
}
void WIFIKeyboard::setNetworkName() {}
void WIFIKeyboard::requestConnect(const QString&, const QString&) {}
void WIFIKeyboard::saveWifiConfig(const QString&, const QString&) {}
