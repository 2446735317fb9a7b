#include "MplayerForm.h"

MplayerForm::MplayerForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("MplayerForm"));
    setGeometry(240, 120, 320, 240);
    setWindowFlags(Qt::FramelessWindowHint);
}

void MplayerForm::loading() {}
void MplayerForm::back_message_slots() {}
void MplayerForm::calconnect() {}
