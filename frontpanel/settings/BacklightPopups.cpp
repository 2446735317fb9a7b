/*
 * Drives two small pop-ups and the GPIO line that switches the clock source. Choosing a digital
 * input only swaps the picture and text of its pop-up, while a brightness step changes the shared
 * frontPanelLevel, redraws the pop-up and then sends the level as a key-server message. The clock
 * functions keep no state of their own: they work from settingExternalClock and the pin, whose
 * sense is inverted.
 */
#include "BacklightPopups.h"

#include "DeviceSettings.h"
#include "Gpio.h"
#include "KeyServerMessages.h"
#include "MainWindow.h"
#include "ProgramState.h"
#include "ScreenLook.h"
#include "StatusIcons.h"

#include <QLabel>

namespace {
constexpr int kExternalClockPin = 90;

// Centres the pop-up on an 800x480 screen: (800 - 320) / 2 = 240 and (480 - 240) / 2 = 120.
void setUpPopup(BasicWidget* popup, const char* name)
{
    popup->setObjectName(QLatin1String(name));
    popup->setGeometry(240, 120, 320, 240);
    popup->setWindowFlags(Qt::FramelessWindowHint);
}
} // namespace

DigInput::DigInput(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "DigInput");
    textLabel = new QLabel(this);
    textLabel->setGeometry(8, 5, 200, 30);
    textLabel->setFont(screenFont(QStringLiteral("Continuum Light"), 40, true));
    QPalette palette = textLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 0));
    palette.setColor(QPalette::Text, QColor(255, 255, 0));
    textLabel->setPalette(palette);
    // Plain text keeps characters such as < from being read as markup.
    textLabel->setTextFormat(Qt::PlainText);
    batteryIcon = new BatteryIcon(this);
    setPicture(QStringLiteral("/root/image/18.png"));
}

void DigInput::setPicture(const QString& path)
{
    picture_ = path;
    setScreenBackground(this, path);
}

void DigInput::showInput(bool firstSet, int input)
{
    // The optical pictures pair the other way round from the coaxial ones.
    static const char* const kFirstSet[] = {"/root/image/coax_1-1.PNG", "/root/image/coax_2-1.PNG",
                                            "/root/image/optical_1-2.PNG"};
    static const char* const kSecondSet[] = {"/root/image/coax_1-2.PNG", "/root/image/coax_2-2.PNG",
                                             "/root/image/optical_1-1.PNG"};
    if (!firstSet)
        textLabel->clear();
    // The range test guards the three-entry arrays. For example, firstSet false with input 2 shows
    // optical_1-1.PNG.
    if (input >= 0 && input <= 2)
        setPicture(QLatin1String(firstSet ? kFirstSet[input] : kSecondSet[input]));
    // repaint() draws at once, where update() would wait for the event loop.
    repaint();
}

void DigInput::hideEvent(QHideEvent* event)
{
    textLabel->clear();
    BasicWidget::hideEvent(event);
}

BackLight::BackLight(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "BackLight");
    batteryIcon = new BatteryIcon(this);
    picture_ = QStringLiteral("/root/image/20.png");
    setScreenBackground(this, picture_);
}

void BackLight::sendLevel()
{
    // Levels 1, 2 and 3 go out as 3, 6 and 9; the mask keeps the value within one byte.
    const QByteArray message = frontPanelLevelMessage((frontPanelLevel * 3) & 0xff);
    if (sender_) {
        sender_(message);
        return;
    }
    if (MainWindow* window = getMainWindow())
        window->sendToKeyServer(message);
    else
        qWarning("front-panel brightness not sent: no key-server link");
}

void BackLight::changeLevel(int delta)
{
    frontPanelLevel += delta;
    // The clamp must come before the level indexes kPictures: at 3 a step of +1 gives 4 and
    // returns to 3, at 1 a step of -1 gives 0 and returns to 1. The message goes out even if the
    // level did not move.
    if (frontPanelLevel > 2)
        frontPanelLevel = 3;
    else if (frontPanelLevel <= 1)
        frontPanelLevel = 1;
    static const char* const kPictures[] = {"/root/image/20.png", "/root/image/21.png",
                                            "/root/image/22.png"};
    picture_ = QLatin1String(kPictures[frontPanelLevel - 1]);
    setScreenBackground(this, picture_);
    sendLevel();
}

void BackLight::showEvent(QShowEvent* event)
{
    BasicWidget::showEvent(event);
    sendLevel();
}

void applyExternalClock()
{
    // The pin selects the internal clock when high.
    (void)GpioWriteValue(kExternalClockPin, settingExternalClock ? 0 : 1);
}

int isExternalClockOn()
{
    return settingExternalClock ? 1 : 0;
}

int readExternalClockGpio()
{
    const int value = GpioReadValue(kExternalClockPin);
    // A failed read gives the same 0 as a low pin, so callers cannot tell the two apart.
    return value == -1 ? 0 : value;
}

void onDigitalOutputChanged(int value)
{
    qDebug("digital output auto transcode %d", value);
}
