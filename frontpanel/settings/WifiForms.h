// The Wi-Fi network list and the connected screen. GUI thread only; the key
// dispatcher and the OK actions call the operations.
#pragma once

#include "BasicWidget.h"

#include <QList>
#include <QStringList>

class QLabel;
class Ticker;

// Whether a scanned SSID is the network in use: "/run/shm/wlan0" exists and
// the SSID without its double quotes equals currentSsid (also unquoted).
bool isNetworkInUse(const QString& scannedSsid);

class WIFIListForm : public BasicWidget {
    Q_OBJECT
public:
    explicit WIFIListForm(QWidget* parent = nullptr);
    // Takes the networks of wifiScanList (blank entries left out) and shows
    // the first three; the selection and the bar go to the first row.
    void fillNetworkList();
    // Moves the selection by one (no wrap, the list scrolls); 0 only redraws
    // the rows and the in-use marks.
    void moveSelection(int delta);
    // The in-use mark of the selected row shows the picture.
    void setSelectedMark(const QString& path);
    // The SSID of the selected network, as scanned ("" when none).
    QString selectedText() const;
    // The networks on the list, as scanned.
    QStringList networks() const { return networks_; }

    QLabel* label = nullptr;   // column heading
    QLabel* label_4 = nullptr; // prompt
    QLabel* label_6 = nullptr; // title
    QLabel* highlightBar = nullptr;
    QList<QLabel*> rowLabels;
    QList<QLabel*> inUseMarks;
    QList<QLabel*> networkIcons;
    int selectedRow = 0; // row of the selection, 0..2
    int topIndex = 0;    // index in networks() of the first row

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showRows();
    void placeBar();

    QStringList networks_;
    Ticker* ticker_ = nullptr;
};

class WIFIConnectedForm : public BasicWidget {
    Q_OBJECT
public:
    explicit WIFIConnectedForm(QWidget* parent = nullptr);
    // Moves the grey caption between x 100 and x 170.
    void toggleCaptionPosition();
    // The caption shows lastConnectSsid.
    void showLastConnected();

    QLabel* label = nullptr;
    QLabel* caption = nullptr; // the grey label
    bool captionMoved = false;
};
