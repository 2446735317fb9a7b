// The network menu, the wired/wireless preference and the network restart
// question.
#pragma once

#include "BasicWidget.h"
#include "ConfirmDialogs.h"

class NetworkSettingForm : public BasicWidget {
    Q_OBJECT
public:
    explicit NetworkSettingForm(QWidget* parent = nullptr);
    void moveSelection(int delta);
    int selectedRow = 0;
};

class NetworkPreferForm : public BasicWidget {
    Q_OBJECT
public:
    explicit NetworkPreferForm(QWidget* parent = nullptr);
    void moveSelection(int delta);
    // The OK action: stores the preference.
    void applyPreference();
    int selectedRow = 0;
};

class confirmNetworkForm : public confirmForm {
    Q_OBJECT
public:
    explicit confirmNetworkForm(QWidget* parent = nullptr);
    void setPromptText() override;
    // The restart, when the OK choice was confirmed.
    void onConfirmed();
};
