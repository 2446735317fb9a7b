#include "ServiceForm.h"

int isSonveraRunning() { return 0; }
int getMediaServiceState() { return 0; }
int isRenderServiceRunning() { return 0; }
int restartService(int) { return 0; }

ServiceForm::ServiceForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("ServiceForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
}
void ServiceForm::moveSelection(int) {}
void ServiceForm::restartSelectedService(int) {}
void ServiceForm::onRefreshTimer() {}

ConfirmServiceForm::ConfirmServiceForm(QWidget* parent) : confirmForm(parent)
{
    setObjectName(QStringLiteral("ConfirmServiceForm"));
}
void ConfirmServiceForm::setPromptText() {}
void ConfirmServiceForm::setServiceIndex(int index) { serviceIndex = index; }
