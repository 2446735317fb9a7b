// The digital-input notice and the front-panel brightness pop-up, and the
// external clock switch on GPIO 90. GUI thread only.
#pragma once

#include "BasicWidget.h"

#include <QByteArray>
#include <QString>

#include <functional>

class BatteryIcon;
class QLabel;

// The digital input just chosen, as a picture (coaxial 1, coaxial 2,
// optical).
class DigInput : public BasicWidget {
    Q_OBJECT
public:
    explicit DigInput(QWidget* parent = nullptr);
    // Background for input 0 (coaxial 1), 1 (coaxial 2) or 2 (optical), of
    // the first or the second picture set; another input keeps the picture.
    // The second set clears the text first.
    void showInput(bool firstSet, int input);
    // The board picture now behind the pop-up.
    QString picturePath() const { return picture_; }

    BatteryIcon* batteryIcon = nullptr;
    QLabel* textLabel = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void setPicture(const QString& path);
    QString picture_;
};

// The front-panel brightness level 1..3; the key server applies it.
class BackLight : public BasicWidget {
    Q_OBJECT
public:
    explicit BackLight(QWidget* parent = nullptr);
    // Up and Left -1, Down and Right +1: steps frontPanelLevel within 1..3,
    // shows its picture and sends it to the key server.
    void changeLevel(int delta);
    QString picturePath() const { return picture_; }

    // Where the key-server messages go; by default the main window's link.
    using Sender = std::function<void(const QByteArray&)>;
    void setSender(Sender sender) { sender_ = std::move(sender); }

    BatteryIcon* batteryIcon = nullptr;

protected:
    // Sends the current level again.
    void showEvent(QShowEvent* event) override;

private:
    void sendLevel();
    QString picture_;
    Sender sender_;
};

// Writes GPIO 90 from settingExternalClock (0 when the clock is on, 1 when
// off); failures are reported by the pin functions and otherwise ignored.
void applyExternalClock();
// settingExternalClock, 0 or 1.
int isExternalClockOn();
// GPIO 90's value, 0 when the read fails.
int readExternalClockGpio();
// The Settings screen's digital-output row; no effect in the front panel
// (the playback service reads the setting from the settings file).
void onDigitalOutputChanged(int value);
