// The settings menu "System Settings": 15 rows of a name and a value, five
// visible at a time. Up and down move the cursor, left and right change the
// selected row's value; the OK actions live with the key dispatcher. The
// object also runs the Wi-Fi scan of the network menu. Built once by the main
// window; GUI thread only.
#pragma once

#include "BasicWidget.h"

#include <QList>
#include <QStringList>

class QLabel;
class wifiConnectThread;

class Settings : public BasicWidget {
    Q_OBJECT
public:
    static constexpr int kRowCount = 15;
    static constexpr int kVisibleRows = 5;
    // Rows the dispatcher's OK actions name.
    enum Row {
        RowAutoplay = 0, RowBacklight, RowPlayMode, RowAutoShutdown, RowAutoBacklight,
        RowLanguage, RowNetwork, RowDigitOut, RowExternalClock, RowFormatDisk,
        RowFirmwareUpdate, RowResetDatabase, RowFactoryReset, RowSystemInfo, RowServiceStatus
    };

    // Reads the settings file (loadSettings), builds the rows and drives
    // GPIO 90 from the stored external-clock setting.
    explicit Settings(QWidget* parent = nullptr);
    ~Settings() override;

    // Up (-1) and Down (+1): moves the selection one row, scrolling the five
    // visible rows at the top and bottom and wrapping from the last row to
    // the first and back.
    void moveCursor(int delta);
    // Left (-1) and Right (+1): changes the selected row's setting in memory
    // (saved when the screen is left) and shows its new value.
    void changeValue(int delta);
    // Re-translates the visible rows and the title.
    void refreshLabels();
    // Runs "/root/wifiscanning.sh" (blocks until it ends) and fills
    // wifiScanList from "/run/shm/ssid1.list"; a missing list file leaves
    // the previous list.
    void scanWifiNetworks();
    // Rebuilds every value text from the current settings.
    void rebuildValues();

    // Scans, then picks the first saved network (from "/root/zelk/wificonfig")
    // the scan found and makes it the current one. Nothing runs the connect
    // script: the argument vector it would get is returned (empty when no
    // saved network was found).
    QStringList prepareAutoConnect();

    // The value text row `row` shows for the current settings.
    static QString valueText(int row);

    int visibleRow = 0;             // 0..4, position of the highlight
    int currentRow = 0;             // 0..14, the selected row
    QStringList rowNames;           // stored name per row
    QStringList rowValues;          // stored value text per row (Chinese where it is a word)
    wifiConnectThread* connectThread = nullptr;
    QList<QLabel*> rowNameLabels;   // the five visible rows' name labels, top to bottom
    QList<QLabel*> rowValueLabels;  // and their value labels
    QLabel* highlightBar = nullptr;
    QLabel* titleLabel = nullptr;

signals:
    void enternetworksettings();

private:
    void showVisibleRows();
    void setRowValue(int row, const QString& text);
};
