#include "ConfirmDialogs.h"

namespace {
void setUpDialog(QWidget* dialog, const char* name)
{
    dialog->setObjectName(QLatin1String(name));
    dialog->setGeometry(240, 120, 320, 240);
    dialog->setWindowFlags(Qt::FramelessWindowHint);
}
} // namespace

confirmForm::confirmForm(QWidget* parent) : BasicWidget(parent) { setUpDialog(this, "confirmForm"); }
void confirmForm::setPromptText() {}
void confirmForm::toggleConfirm() { okChosen = !okChosen; }

BusyForm::BusyForm(QWidget* parent) : BasicWidget(parent) { setUpDialog(this, "BusyForm"); }

FancySettingForm::FancySettingForm(QWidget* parent) : BasicWidget(parent)
{
    setUpDialog(this, "FancySettingForm");
}
void FancySettingForm::toggleConfirm() { okChosen = !okChosen; }

ClDbForm::ClDbForm(QWidget* parent) : BasicWidget(parent) { setUpDialog(this, "ClDbForm"); }
void ClDbForm::toggleConfirm() { okChosen = !okChosen; }

DiskUpdateForm::DiskUpdateForm(QWidget* parent) : BasicWidget(parent)
{
    setUpDialog(this, "DiskUpdateForm");
}
void DiskUpdateForm::toggleConfirm() { okChosen = !okChosen; }
