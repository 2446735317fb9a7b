// The firmware update prompt: the version found and the confirmation text.
// OK and Back are the key dispatcher's. GUI thread only.
#pragma once

#include "BasicWidget.h"

class BatteryIcon;
class QLabel;
class Ticker;

class updateWin : public BasicWidget {
    Q_OBJECT
public:
    explicit updateWin(QWidget* parent = nullptr);
    // Sets the prompt naming the version found, for the current language;
    // a prompt wider than its label scrolls in a ticker at its place.
    void setFirmwareName(const QString& version);

    QLabel* label = nullptr;    // the prompt
    QLabel* label_2 = nullptr;  // the confirmation text
    Ticker* ticker = nullptr;
    BatteryIcon* batteryIcon = nullptr;

protected:
    // Sets the confirmation text for the current language.
    void showEvent(QShowEvent* event) override;
};
