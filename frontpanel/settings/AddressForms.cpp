#include "AddressForms.h"

DHCPSelectForm::DHCPSelectForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("DHCPSelectForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}
void DHCPSelectForm::moveSelection(int) {}

IPSettingForm::IPSettingForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("IPSettingForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}
void IPSettingForm::loadCurrentAddress() {}
void IPSettingForm::cursorLeft() {}
void IPSettingForm::cursorRight() {}
void IPSettingForm::changeDigit(int) {}
void IPSettingForm::saveAddresses() {}
