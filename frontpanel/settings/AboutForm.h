// The system information screen: model, firmware version, serial number and
// the wired and Wi-Fi addresses, with captions in the interface language.
#pragma once

#include "BasicWidget.h"

class BatteryIcon;
class QLabel;

class AboutForm : public BasicWidget {
    Q_OBJECT
public:
    // Builds the form and reads the serial number and the version once
    // (GUI thread; reads two small files).
    explicit AboutForm(QWidget* parent = nullptr);
    BatteryIcon* batteryIcon = nullptr;

    QLabel* label2 = nullptr;        // version caption
    QLabel* label3 = nullptr;        // serial number caption
    QLabel* label = nullptr;         // model caption
    QLabel* pixlabel_3 = nullptr;    // serial number
    QLabel* pixlabel_2 = nullptr;    // firmware version
    QLabel* pixlabel = nullptr;      // model text
    QLabel* label_41 = nullptr;      // screen title
    QLabel* ip_text = nullptr;
    QLabel* ip_string = nullptr;     // wired address
    QLabel* wifi_ip_text = nullptr;
    QLabel* wifi_ip_string = nullptr; // Wi-Fi address

protected:
    // Captions of the current language, then the interface addresses.
    void showEvent(QShowEvent* event) override;

private:
    // Serial number from "/proc/cpuinfo"; -1 when the file cannot be opened.
    int readSerial();
    void readVersion();
    void showAddresses();
};
