#include "volumnWin.h"

#include "BoardImage.h"
#include "ScreenLook.h"
#include "DeviceSettings.h"
#include "MainWindow.h"
#include "StatusIcons.h"
#include "WindowStack.h"

#include <QLabel>
#include <QPalette>
#include <QSlider>
#include <QTimer>

namespace {

const char kBarStyle[] =
    "QSlider::groove:horizontal { \nborder: none ;\nheight: 4px; \nbackground-color: rgb(0, 0, 0);\n"
    "margin: 0px 0px;\n}\nQSlider::sub-page:horizontal {\nborder: none;\nheight: 4px; \n"
    "background-color: rgb(255, 255, 255);\nmargin: 4px 0px;\n}";

} // namespace

volumnWin::volumnWin(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("volForm"));
    setWindowFlags(Qt::FramelessWindowHint);
    setFixedSize(800, 480);
    batteryIcon = new BatteryIcon(this);

    setScreenBackground(this, QStringLiteral("/root/image/voice.png"), 800, 480);

    label_5 = new QLabel(this);
    label_5->setGeometry(428, 178, 131, 50);
    QFont font = label_5->font();
    font.setPointSize(40);
    font.setBold(true);
    label_5->setFont(font);
    label_5->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
    label_5->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_5->setText(QStringLiteral("100"));

    horizontalSlider = new QSlider(Qt::Horizontal, this);
    horizontalSlider->setGeometry(222, 279, 335, 22);
    horizontalSlider->setStyleSheet(QLatin1String(kBarStyle));
    horizontalSlider->setFocusPolicy(Qt::NoFocus);

    label = new QLabel(this);
    label->setGeometry(328, 156, 85, 85);
    label->setPixmap(boardPixmap(QStringLiteral("/root/image/voiceicon.png")));

    hideTimer_ = new QTimer(this);
    hideTimer_->setInterval(2000);
    connect(hideTimer_, &QTimer::timeout, this, &volumnWin::onHideTimer);
    showVolume();
}

void volumnWin::showVolume()
{
    label_5->setText(QString::number(settingVolume));
    horizontalSlider->setValue(settingVolume);
}

void volumnWin::changeVolume(int step)
{
    settingVolume = qBound(0, settingVolume + step, 100);
    showVolume();
    label_5->repaint();
    sendVolume(settingVolume);
    hideTimer_->start();
}

void volumnWin::sendVolume(int value)
{
    if (MainWindow* window = getMainWindow())
        window->setPlayFormVolume(value);
}

bool volumnWin::hideTimerActive() const { return hideTimer_->isActive(); }

void volumnWin::onHideTimer()
{
    hideTimer_->stop();
    WindowStack::instance()->hideWindow(this);
}

void volumnWin::showEvent(QShowEvent* event)
{
    showVolume();
    hideTimer_->start();
    BasicWidget::showEvent(event);
}

void volumnWin::hideEvent(QHideEvent* event)
{
    hideTimer_->stop();
    BasicWidget::hideEvent(event);
}
