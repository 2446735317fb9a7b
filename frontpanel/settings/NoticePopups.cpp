/*
 * Builds the frameless 320 by 240 pop-ups, which share one set-up step and differ mainly in
 * picture and in how they go away. The help pop-up hides on a timer of its own. The notice counts
 * ticks of a shared timer and leaves through the window stack. The rest stay up until other code
 * hides them.
 */
#include "NoticePopups.h"

#include "ScreenLook.h"
#include "SharedTimer.h"
#include "StatusIcons.h"
#include "WindowStack.h"

#include <QDebug>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace {

// The notice hides itself at this tick of the one-second timer.
constexpr int kNoticeTicks = 50;
constexpr int kHelpShowMs = 3000;

void setUpPopup(BasicWidget* popup, const char* name, const char* picture)
{
    popup->setObjectName(QLatin1String(name));
    popup->setGeometry(240, 120, 320, 240);
    popup->setWindowFlags(Qt::FramelessWindowHint);
    // Comes after setGeometry, because the picture is scaled to the size the widget has at this
    // moment.
    setScreenBackground(popup, QLatin1String(picture));
}

} // namespace

DigSelect::DigSelect(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "DigSelect", "/root/image/coax_1.PNG");
    batteryIcon = new BatteryIcon(this);
}

void DigSelect::setOutputPicture(int index)
{
    static const char* const kPictures[] = {"/root/image/coax_1.PNG", "/root/image/coax_2.PNG",
                                            "/root/image/optical_1.PNG"};
    if (index >= 0 && index < 3)
        setScreenBackground(this, QLatin1String(kPictures[index]));
    // setScreenBackground only schedules a repaint; this one paints a visible pop-up before the
    // call returns.
    repaint();
}

DLANFORM::DLANFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "DLANFORM", "/root/image/DLNA-1.PNG");
    batteryIcon = new BatteryIcon(this);
}

BTFORM::BTFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "BTFORM", "/root/image/BT-e.png");
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setGeometry(10, 5, 250, 30);
    // Markup characters in a title are shown as typed instead of being read as rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    // Bold "Continuum Light"; sized in pixels to stay whole in its 30-pixel row.
    titleLabel->setFont(screenFont(QStringLiteral("Continuum Light"), 24, true));
    titleLabel->setStyleSheet(QStringLiteral("color:rgb(128,255,255)"));
    batteryIcon = new BatteryIcon(this);
}

void BTFORM::setConnectedPicture(int flag)
{
    setScreenBackground(this, flag == 1 ? QStringLiteral("/root/image/BT-c.png")
                                     : QStringLiteral("/root/image/BT-e.png"));
}

// The title has to be set again for the next show, since each hide wipes it.
void BTFORM::hideEvent(QHideEvent* event)
{
    titleLabel->clear();
    BasicWidget::hideEvent(event);
}

NOSCREENFORM::NOSCREENFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "NOSCREENFORM", "/root/image/41.png");
    batteryIcon = new BatteryIcon(this);
}

IMAGEFORM::IMAGEFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "IMAGEFORM", "/root/image/1.png");
    pictureLabel = new QLabel(this);
    pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    pictureLabel->setGeometry(40, 0, 240, 240);
    batteryIcon = new BatteryIcon(this);
}

// Does not advance by itself: the caller changes imageIndex first, and the wrapped value is stored
// back. With 3 paths, index 3 becomes 0 and -1 becomes 2.
void IMAGEFORM::showNextImage()
{
    if (imagePaths.isEmpty())
        return;
    if (imageIndex >= imagePaths.size())
        imageIndex = 0;
    else if (imageIndex < 0)
        imageIndex = imagePaths.size() - 1;
    QString path = imagePaths.at(imageIndex);
    qDebug() << "image path" << path;
    // A path that still carries its line end would not name the picture file.
    path.remove(QLatin1Char('\n'));
    QPixmap picture;
    const bool loaded = picture.load(path);
    qDebug() << "image load" << loaded;
    // A failed load sets an empty pixmap, so the previous picture does not stay under the new
    // index.
    pictureLabel->setPixmap(loaded ? picture.scaled(240, 240, Qt::IgnoreAspectRatio) : QPixmap());
}

HELPFORM::HELPFORM(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "HELPFORM", "/root/image/help1.png");
    hideTimer = new QTimer(this);
    connect(hideTimer, &QTimer::timeout, this, &QWidget::hide);
    batteryIcon = new BatteryIcon(this);
}

// Page 0 shows help1.png and page 4 help5.png. Turning the page while the pop-up is visible does
// not extend its 3 seconds, as only showEvent starts the timer.
void HELPFORM::showHelpPage(int page)
{
    qDebug() << "QT::help " << page;
    if (page >= 0 && page <= 4)
        setScreenBackground(this, QStringLiteral("/root/image/help%1.png").arg(page + 1));
    else
        setScreenBackground(this, QString());
}

void HELPFORM::showEvent(QShowEvent* event)
{
    hideTimer->start(kHelpShowMs);
    BasicWidget::showEvent(event);
}

RestartupnpServer::RestartupnpServer(QWidget* parent) : BasicWidget(parent)
{
    setUpPopup(this, "RestartupnpServer", "/root/image/33.png");
    batteryIcon = new BatteryIcon(this);
    // The connection lasts as long as the object, so ticks also arrive while the notice is hidden;
    // timetohide drops those by testing shown.
    connect(sharedSecondTimer(), &QTimer::timeout, this, &RestartupnpServer::timetohide);
}

void RestartupnpServer::showEvent(QShowEvent* event)
{
    shown = 1;
    tickCount = 0;
    BasicWidget::showEvent(event);
}

void RestartupnpServer::hideEvent(QHideEvent* event)
{
    shown = 0;
    tickCount = 0;
    // Sent for every hide, whether the count ran out or other code closed the notice.
    emit RestartupnpServerhide();
    BasicWidget::hideEvent(event);
}

void RestartupnpServer::timetohide()
{
    if (!shown)
        return;
    // The first tick can come at any moment after the show, so 50 ticks take between 49 and 50
    // seconds.
    if (++tickCount >= kNoticeTicks)
        WindowStack::instance()->hideWindow(this);
}
