// Mode and notice pop-ups: digital-input choice, DLNA mode, Bluetooth mode,
// screen off, picture viewer, help pages and the self-hiding notice.
#pragma once

#include "BasicWidget.h"

#include <QStringList>

class BatteryIcon;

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
};

class BTFORM : public BasicWidget {
    Q_OBJECT
public:
    explicit BTFORM(QWidget* parent = nullptr);
    void setConnectedPicture(int flag);
    BatteryIcon* batteryIcon = nullptr;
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
    // Shows the picture at imageIndex (wrapped into the list).
    void showNextImage();
    int imageIndex = 0;
    QStringList imagePaths;
    BatteryIcon* batteryIcon = nullptr;
};

class HELPFORM : public BasicWidget {
    Q_OBJECT
public:
    explicit HELPFORM(QWidget* parent = nullptr);
    // Background of help page 0..4; another page has none.
    void showHelpPage(int page);
    BatteryIcon* batteryIcon = nullptr;
};

class RestartupnpServer : public BasicWidget {
    Q_OBJECT
public:
    explicit RestartupnpServer(QWidget* parent = nullptr);
    int shown = 0;
    int tickCount = 0;
    BatteryIcon* batteryIcon = nullptr;

signals:
    void RestartupnpServerhide();

public slots:
    void timetohide();
};
