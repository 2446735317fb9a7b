// The network menu, the wired/wireless preference and the network restart
// question. GUI thread only; the key dispatcher and the OK actions call the
// operations.
#pragma once

#include "BasicWidget.h"
#include "ConfirmDialogs.h"

class QLabel;
class Ticker;

// The widgets the menu and the preference screen share.
struct NetworkSetFormUi {
    QLabel* label = nullptr;    // row 0: wired network
    QLabel* label_2 = nullptr;  // row 1: wireless network
    QLabel* label_3 = nullptr;  // title
    QLabel* label_4 = nullptr;  // subtitle
    QLabel* label_5 = nullptr;  // icon
    QLabel* label_6 = nullptr;  // arrow / mark of row 0
    QLabel* label_7 = nullptr;  // arrow / mark of row 1
    QLabel* label_8 = nullptr;  // row 2: network preference (menu only)
    QLabel* label_9 = nullptr;  // arrow of row 2
    QLabel* label_10 = nullptr; // row 3: reset network (menu only)
    void setupUi(QWidget* screen);
};

class NetworkSettingForm : public BasicWidget {
    Q_OBJECT
public:
    explicit NetworkSettingForm(QWidget* parent = nullptr);
    // Up -1, Down +1; the four rows wrap.
    void moveSelection(int delta);

    NetworkSetFormUi ui;
    Ticker* ticker = nullptr; // the subtitle when it is too wide
    int selectedRow = 0;      // 0 wired, 1 wireless, 2 preference, 3 restart

protected:
    void showEvent(QShowEvent* event) override;
};

class NetworkPreferForm : public BasicWidget {
    Q_OBJECT
public:
    explicit NetworkPreferForm(QWidget* parent = nullptr);
    // Up -1, Down +1, kept within the two rows; 0 on every show.
    void moveSelection(int delta);
    // The OK action: makes the selected row the preferred network (stored
    // with the settings when the user leaves the network menu).
    void applyPreference();

    NetworkSetFormUi ui;
    Ticker* ticker = nullptr;
    int selectedRow = 0; // 0 wired, 1 wireless

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showMarks();
};

class confirmNetworkForm : public confirmForm {
    Q_OBJECT
public:
    explicit confirmNetworkForm(QWidget* parent = nullptr);
    // The question for the current language; the base dialog calls it on
    // every show.
    void setPromptText() override;
    // The restart: starts "/root/setNetwork.sh 1" in the background and
    // returns at once; its result is not looked at.
    virtual void onConfirmed();
    // The question shown.
    QString promptText() const;
};
