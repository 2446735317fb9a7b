/*
 * Slides one line of text back and forth within visibleWidth_ by changing offset_, the number of
 * pixels cut off at its left. Each timer tick runs timeoutchange, which turns the direction at
 * either end, counts out the rest there and steps; paintEvent draws the text at -offset_. Nothing
 * moves until start() is called, and centre() stops the motion again.
 */
#include "NewTicker.h"

#include "SharedTimer.h"

#include <QPainter>
#include <QTimer>

namespace {
constexpr int kStep = 3;
constexpr int kDwellTicks = 10; // moves again on the 11th tick
} // namespace

NewTicker::NewTicker(QWidget* parent, QTimer* tick) : QWidget(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::HighlightedText, Qt::red);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Window, QColor(44, 44, 44));
    pal.setColor(QPalette::Base, QColor(44, 44, 44));
    setPalette(pal);
    connect(tick != nullptr ? tick : sharedSecondTimer(), &QTimer::timeout, this,
            &NewTicker::timeoutchange);
}

void NewTicker::setText(const QString& text)
{
    text_ = text;
    textWidth_ = fontMetrics().horizontalAdvance(text);
    offset_ = 0;
    forward_ = true;
    update();
}

void NewTicker::centre()
{
    running_ = false;
    // A text narrower than the space gets a negative offset: 100 wide in 200 gives 50 - 100 = -50,
    // so it is drawn from x 50.
    offset_ = textWidth_ / 2 - visibleWidth_ / 2;
}

void NewTicker::setBackground(int r, int g, int b)
{
    brush_[0] = r;
    brush_[1] = g;
    brush_[2] = b;
    update();
}

void NewTicker::setColour(int r, int g, int b)
{
    colour_[0] = r;
    colour_[1] = g;
    colour_[2] = b;
    update();
}

void NewTicker::setDrawFont(const QString& family, int pixelSize)
{
    font_.setFamily(family);
    font_.setPixelSize(pixelSize);
}

void NewTicker::timeoutchange()
{
    if (!running_)
        return;
    const int farEnd = textWidth_ - visibleWidth_;
    // For text 100 in width 80, farEnd is 20: offset 0, 3 ... 21 turns back, then 18 ... 0 turns
    // forward. When both tests hold, the second wins.
    if (offset_ >= farEnd)
        forward_ = false;
    if (offset_ <= 0)
        forward_ = true;
    scroll(-1, 0);
    if (forward_) {
        if (offset_ > 0) {
            offset_ += kStep;
        } else if (++dwell_ > kDwellTicks) {
            offset_ += kStep;
            dwell_ = 0;
        }
    } else {
        if (offset_ < farEnd) {
            offset_ -= kStep;
        } else if (++dwell_ > kDwellTicks) {
            offset_ -= kStep;
            dwell_ = 0;
        }
    }
}

void NewTicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setBrush(QColor(brush_[0], brush_[1], brush_[2]));
    painter.setPen(QColor(255, 255, 0));
    painter.setFont(font_);
    painter.drawText(QRect(-offset_, 0, textWidth_, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text_);
}
