#include "NetworkForms.h"

NetworkSettingForm::NetworkSettingForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("NetworkSettingForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}
void NetworkSettingForm::moveSelection(int) {}

NetworkPreferForm::NetworkPreferForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("NetworkPreferForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}
void NetworkPreferForm::moveSelection(int) {}
void NetworkPreferForm::applyPreference() {}

confirmNetworkForm::confirmNetworkForm(QWidget* parent) : confirmForm(parent)
{
    setObjectName(QStringLiteral("confirmNetworkForm"));
}
void confirmNetworkForm::setPromptText() {}
void confirmNetworkForm::onConfirmed() {}
