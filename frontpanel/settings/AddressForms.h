// The DHCP choice and the static address entry.
#pragma once

#include "BasicWidget.h"

class DHCPSelectForm : public BasicWidget {
    Q_OBJECT
public:
    explicit DHCPSelectForm(QWidget* parent = nullptr);
    void moveSelection(int delta);
    int selectedRow = 0;
};

class IPSettingForm : public BasicWidget {
    Q_OBJECT
public:
    explicit IPSettingForm(QWidget* parent = nullptr);
    // Fills the edits with the current address.
    void loadCurrentAddress();
    void cursorLeft();
    void cursorRight();
    void changeDigit(int delta);
    // The OK action: stores the entered addresses.
    void saveAddresses();
};
