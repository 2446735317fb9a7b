// Mode and notice pop-ups: digital-input choice, DLNA mode, Bluetooth mode,
// screen off, picture viewer, help pages and the self-hiding notice.
#pragma once

#include "BasicWidget.h"

#include <QStringList>

class BatteryIcon;
class QLabel;
class QTimer;

class DigSelect : public BasicWidget {
    Q_OBJECT
public:
    explicit DigSelect(QWidget* parent = nullptr);
    // Background for input 0, 1 or 2; another value keeps it.
    void setOutputPicture(int index);
    int inputIndex = 0;
    BatteryIcon* batteryIcon = nullptr;
};

class DLANFORM : public BasicWidget {
    Q_OBJECT
public:
    explicit DLANFORM(QWidget* parent = nullptr);
    BatteryIcon* batteryIcon = nullptr;
};

class BTFORM : public BasicWidget {
    Q_OBJECT
public:
    explicit BTFORM(QWidget* parent = nullptr);
    // "/root/image/BT-c.png" for flag 1, "/root/image/BT-e.png" otherwise.
    void setConnectedPicture(int flag);
    BatteryIcon* batteryIcon = nullptr;
    QLabel* titleLabel = nullptr;

protected:
    // Clears the title.
    void hideEvent(QHideEvent* event) override;
};

class NOSCREENFORM : public BasicWidget {
    Q_OBJECT
public:
    explicit NOSCREENFORM(QWidget* parent = nullptr);
    BatteryIcon* batteryIcon = nullptr;
};

class IMAGEFORM : public BasicWidget {
    Q_OBJECT
public:
    explicit IMAGEFORM(QWidget* parent = nullptr);
    // Shows the picture at imageIndex (wrapped into the list); nothing for
    // an empty list. GUI thread; loads the picture file.
    void showNextImage();
    int imageIndex = 0;
    QStringList imagePaths;  // nothing in this program fills it
    BatteryIcon* batteryIcon = nullptr;
    QLabel* pictureLabel = nullptr;
};

class HELPFORM : public BasicWidget {
    Q_OBJECT
public:
    explicit HELPFORM(QWidget* parent = nullptr);
    // Background of help page 0..4; another page has none.
    void showHelpPage(int page);
    BatteryIcon* batteryIcon = nullptr;
    QTimer* hideTimer = nullptr;

protected:
    // Restarts the 3-second hide timer.
    void showEvent(QShowEvent* event) override;
};

class RestartupnpServer : public BasicWidget {
    Q_OBJECT
public:
    // Counts the shared one-second timer's ticks while shown and hides
    // itself through the window stack at the 50th.
    explicit RestartupnpServer(QWidget* parent = nullptr);
    int shown = 0;
    int tickCount = 0;
    BatteryIcon* batteryIcon = nullptr;

signals:
    void RestartupnpServerhide();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public slots:
    void timetohide();
};
