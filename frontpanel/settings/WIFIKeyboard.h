// The on-screen keyboard for a Wi-Fi password.
#pragma once

#include "BasicWidget.h"

class QLineEdit;

class WIFIKeyboard : public BasicWidget {
    Q_OBJECT
public:
    explicit WIFIKeyboard(QWidget* parent = nullptr);

    void keyLeft();
    void keyRight();
    void keyUp();
    void keyDown();
    // Acts on the highlighted key.
    void pressKey();
    // Removes the last character of the password field.
    void backspace();
    // The prompt names currentSsid.
    void setNetworkName();
    void requestConnect(const QString& ssid, const QString& password);
    void saveWifiConfig(const QString& ssid, const QString& password);

    QLineEdit* lineEdit = nullptr;  // the password field
    int highlightedKey = 0;         // index of the highlighted key
};
