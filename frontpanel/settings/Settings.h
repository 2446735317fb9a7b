// The settings menu: rows of a name and a value; up and down move the
// cursor, left and right change the value.
#pragma once

#include "BasicWidget.h"

#include <QList>
#include <QStringList>

class QLabel;

class Settings : public BasicWidget {
    Q_OBJECT
public:
    explicit Settings(QWidget* parent = nullptr);

    void moveCursor(int delta);
    void changeValue(int delta);
    // Re-translates the visible rows and the title.
    void refreshLabels();
    // Runs the Wi-Fi scan and fills wifiScanList.
    void scanWifiNetworks();

    int currentRow = 0;
    QStringList rowValues;          // stored value text per row (Chinese)
    QList<QLabel*> rowNameLabels;   // the five visible rows' name labels
    QList<QLabel*> rowValueLabels;  // and their value labels

signals:
    void enternetworksettings();
};
