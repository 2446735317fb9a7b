#include "MessageForm.h"

#include "MainWindow.h"
#include "WindowStack.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>

namespace {
AutoHideMessageWnd*& toastSlot()
{
    static AutoHideMessageWnd* toast = nullptr;
    return toast;
}

void doNothing(int, void*) {}

QFont interfaceFont()
{
    QFont font(QStringLiteral("mysh"));
    font.setPointSize(40);
    return font;
}

// Shows the text whole: the font steps down from 40 points until the
// (wrapped) text fits the label, down to 16 points.
void setFittedText(QLabel* label, const QString& text)
{
    QFont font = interfaceFont();
    const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    for (int size = 40; size >= 16; size -= 2) {
        font.setPointSize(size);
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, label->width(), 10000), flags, text);
        if (needed.width() <= label->width() && needed.height() <= label->height())
            break;
    }
    label->setFont(font);
    label->setText(text);
}
} // namespace

MessageForm::MessageForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("MessageForm"));
    setGeometry(0, 0, 800, 480);
    // Stays on top from the start: adding the hint on show would re-create the window.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &MessageForm::onAutoHideTimer);
    createControls();
}

void MessageForm::createControls()
{
    lblTitle_ = new QLabel(this);
    lblTitle_->setGeometry(50, 100, 700, 44);
    lblTitle_->setAlignment(Qt::AlignCenter);
    lblMessage_ = new QLabel(this);
    lblMessage_->setGeometry(50, 160, 700, 100);
    lblMessage_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblMessage_->setWordWrap(true);
    for (QLabel* label : {lblTitle_, lblMessage_}) {
        label->setFont(interfaceFont());
        label->setStyleSheet(QStringLiteral("color:white"));
    }
}

void MessageForm::setTexts(const QString& title, const QString& message)
{
    title_ = title;
    message_ = message;
    setFittedText(lblTitle_, title);
    setFittedText(lblMessage_, message);
}

void MessageForm::setCountdown(int seconds)
{
    seconds_ = seconds;
}

void MessageForm::setCallback(Callback callback, void* userData)
{
    callback_ = callback;
    userData_ = userData;
}

QString MessageForm::shownMessage() const
{
    return lblMessage_->text();
}

void MessageForm::setVisible(bool visible)
{
    BasicWidget::setVisible(visible);
    if (!visible)
        timer_->stop();
}

void MessageForm::showEvent(QShowEvent* event)
{
    BasicWidget::showEvent(event);
    elapsed_ = 0;
    timer_->start();
    raise();
    setFittedText(lblTitle_, title_);
    setFittedText(lblMessage_, message_);
}

void MessageForm::onAutoHideTimer()
{
    ++elapsed_;
    if (seconds_ < elapsed_) {
        qDebug("auto hider message window");
        timer_->stop();
        WindowStack::instance()->hideWindow(this);
        if (callback_ != nullptr)
            callback_(0, userData_);
        return;
    }
    setFittedText(lblMessage_, message_ + QString::asprintf(" (%d)", seconds_ - elapsed_));
}

AutoHideMessageWnd::AutoHideMessageWnd(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("AutoHideMessageWnd"));
    setAttribute(Qt::WA_TranslucentBackground);
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &AutoHideMessageWnd::onAutoHideTimer);
    createControls();
}

void AutoHideMessageWnd::createControls()
{
    label_ = new QLabel(this);
    label_->setGeometry(0, 15, 600, 90);
    label_->setFont(interfaceFont());
    label_->setStyleSheet(QStringLiteral("color:white"));
    label_->setAlignment(Qt::AlignCenter);
}

void AutoHideMessageWnd::setText(const QString& text)
{
    setFittedText(label_, text);
}

QString AutoHideMessageWnd::text() const
{
    return label_->text();
}

QPainterPath AutoHideMessageWnd::outline()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, 600, 120), 15, 15, Qt::RelativeSize);
    return path;
}

void AutoHideMessageWnd::showEvent(QShowEvent* event)
{
    BasicWidget::showEvent(event);
    // Without a compositor (X) a translucent window's corners come out
    // black: the window takes the rounded shape itself.
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    timer_->start();
    update();
}

void AutoHideMessageWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(128, 128, 128));
    painter.setBrush(QColor(128, 128, 128));
    painter.drawPath(outline());
}

void AutoHideMessageWnd::onAutoHideTimer()
{
    timer_->stop();
    WindowStack::instance()->hideWindow(this);
}

int showMessageWindow(const QString& title, const QString& message, int seconds)
{
    MainWindow* window = getMainWindow();
    if (window == nullptr || window->messageForm == nullptr)
        return -1;
    MessageForm* form = window->messageForm;
    if (form->isVisible())
        return -2;
    qDebug("showMessageWindow 4");
    form->setCallback(doNothing, window);
    form->setTexts(title, message);
    form->setCountdown(seconds);
    WindowStack::instance()->showWindow(form);
    return 0;
}

void showToastMessage(const QString& text, QWidget* parent)
{
    qDebug("debug : showToastMessage---1");
    AutoHideMessageWnd*& toast = toastSlot();
    if (toast == nullptr) {
        // Stays on top from the start: a flag change after showing would re-create the window.
        toast = new AutoHideMessageWnd;
        toast->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint |
                              Qt::WindowStaysOnTopHint);
        toast->setWindowOpacity(1.0);
    }
    const QRect area = parent != nullptr ? parent->geometry() : QRect(0, 0, 800, 480);
    const int left = static_cast<int>((area.width() - 600) / 2.0);
    const int top = static_cast<int>((area.height() - 120) / 2.0);
    toast->setGeometry(left, top, 600, 120);
    toast->setText(text);
    if (toast->isVisible()) // a second toast restarts the one-second display
        WindowStack::instance()->hideWindow(toast);
    WindowStack::instance()->showWindow(toast);
    qDebug("debug : showToastMessage---2");
}

AutoHideMessageWnd* toastWindow()
{
    return toastSlot();
}

void destroyToastWindow()
{
    delete toastSlot();
    toastSlot() = nullptr;
}
