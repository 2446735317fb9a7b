#include "ZelkPlayForm.h"

ZelkPlayForm::ZelkPlayForm(QWidget* parent) : PlayForm(parent)
{
    setObjectName(QStringLiteral("ZelkPlayForm"));
}

ZelkPlayForm::~ZelkPlayForm() = default;

void ZelkPlayForm::OnPlayerInitialized() {}
void ZelkPlayForm::OnPlayBegin(const char*) {}
void ZelkPlayForm::OnPlayCompleted(const char*) {}
void ZelkPlayForm::OnPlayError(const char*) {}
void ZelkPlayForm::OnPlayStateNotify(const char*) {}
void ZelkPlayForm::OnQueryCompleted(const char*) {}
