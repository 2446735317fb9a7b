// The DHCP choice and the static address entry. GUI thread only; the key
// dispatcher and the OK actions call the operations.
#pragma once

#include "BasicWidget.h"

#include <QString>

class QLabel;
class QLineEdit;
class Ticker;

// The wired interface whose address the address screen shows ("eth0").
extern QString wiredInterfaceName;

class DHCPSelectForm : public BasicWidget {
    Q_OBJECT
public:
    explicit DHCPSelectForm(QWidget* parent = nullptr);
    // Up -1, Down +1, kept within the two rows.
    void moveSelection(int delta);

    QLabel* label = nullptr;   // row 0: automatic
    QLabel* label_2 = nullptr; // row 1: manual
    QLabel* label_3 = nullptr; // title
    QLabel* label_4 = nullptr; // subtitle
    int selectedRow = 0;       // 0 automatic, 1 manual

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showRowTickerColours();

    Ticker* rowTicker_ = nullptr;
    Ticker* rowTicker2_ = nullptr;
    Ticker* subtitleTicker_ = nullptr;
};

class IPSettingForm : public BasicWidget {
    Q_OBJECT
public:
    explicit IPSettingForm(QWidget* parent = nullptr);
    // Fills the address and netmask edits from wiredInterfaceName; an
    // interface without an address leaves them as they are. Returns 0, or
    // -1 when no address was read (-2: the netmask was not read).
    int loadCurrentAddress();
    // Left and Right: move the digit cursor over the three edits (manual
    // address only).
    void cursorLeft();
    void cursorRight();
    // Up -1, Down +1 on the digit after the cursor (manual address only).
    void changeDigit(int delta);
    // The OK action: stores the three edits into settingIp, settingNetmask
    // and settingGateway without leading zeros (manual address only).
    void saveAddresses();

    // "%03d.%03d.%03d.%03d" of a dotted address ("" stays "").
    static QString paddedAddress(const QString& dotted);
    // "%d.%d.%d.%d" of an edit's text; a part that is not a number is 0.
    static QString plainAddress(const QString& edited);

    QLabel* label = nullptr;          // IP caption
    QLabel* label_2 = nullptr;        // netmask caption
    QLabel* label_3 = nullptr;        // subtitle
    QLabel* label_41 = nullptr;       // title
    QLabel* label_5 = nullptr;        // gateway caption
    QLineEdit* lineEdit = nullptr;    // IP address
    QLineEdit* lineEdit_2 = nullptr;  // netmask
    QLineEdit* lineEdit_3 = nullptr;  // gateway
    // Cursor over the edits in one sequence: 1..16 the IP edit's positions
    // 0..15, 17..32 the netmask's, 33 on the gateway's.
    int digitCursor = 1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The edit digitCursor falls in and the position within it.
    QLineEdit* cursorEdit(int* position) const;
    void placeCursor();
    void showCursorAt(QLineEdit* edit, int position);

    Ticker* ticker_ = nullptr;
};
