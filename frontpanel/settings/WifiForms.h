// The Wi-Fi network list and the connected screen.
#pragma once

#include "BasicWidget.h"

class WIFIListForm : public BasicWidget {
    Q_OBJECT
public:
    explicit WIFIListForm(QWidget* parent = nullptr);
    // Shows the first networks of wifiScanList.
    void fillNetworkList();
    // Moves the selection by one (no wrap); 0 only redraws.
    void moveSelection(int delta);
    // The in-use mark of the selected row shows the picture.
    void setSelectedMark(const QString& path);
    // The text of the selected row ("" when none).
    QString selectedText() const;
    int selectedRow = 0;
};

class WIFIConnectedForm : public BasicWidget {
    Q_OBJECT
public:
    explicit WIFIConnectedForm(QWidget* parent = nullptr);
    void toggleCaptionPosition();
};
