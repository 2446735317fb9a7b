#include "Ticker.h"

#include <QPainter>
#include <QStyleOption>

Ticker::Ticker(QWidget* parent) : QWidget(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, Qt::gray);
    setPalette(pal);
    // The step timer runs only while the text scrolls: a standing ticker
    // (most of them, most of the time) wakes nothing.
    stepTimer_.setInterval(60);
    connect(&stepTimer_, &QTimer::timeout, this, &Ticker::timeoutchange);
}

void Ticker::start()
{
    running_ = true;
    stepTimer_.start();
}

void Ticker::setText(const QString& text)
{
    text_ = text;
    update();
    updateGeometry();
}

void Ticker::stop()
{
    running_ = false;
    offset_ = 0;
    stepTimer_.stop();
}

int Ticker::textWidth() const
{
    return fontMetrics().horizontalAdvance(text_);
}

QSize Ticker::sizeHint() const
{
    return fontMetrics().size(0, text_);
}

void Ticker::setDrawFont(const QString& family, int pixelSize)
{
    font_.setFamily(family);
    font_.setPixelSize(pixelSize);
}

void Ticker::setFirstColour()
{
    firstColour_[0] = 154;
    firstColour_[1] = 154;
    firstColour_[2] = 154;
    update();
}

void Ticker::setSecondColour()
{
    secondColour_[0] = 128;
    secondColour_[1] = 255;
    secondColour_[2] = 255;
    update();
}

void Ticker::timeoutchange()
{
    if (!running_)
        return;
    offset_ += 3;
    if (offset_ >= textWidth() + width() / 2)
        offset_ = 0;
    scroll(-1, 0);
}

void Ticker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The style-sheet background goes first so that it cannot cover the text.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.setBrush(QColor(154, 154, 154, 0));
    painter.setPen(QColor(255, 255, 255));
    // Drawn in the widget font, the one it is measured with (the screens set
    // it to the label's font).
    painter.setFont(font());
    const int textW = textWidth();
    int spacing = textW + width() / 2;
    if (textW < width())
        spacing += width() / 2;
    if (spacing > 0 && !text_.isEmpty()) {
        for (int x = -offset_; x < width(); x += spacing) {
            painter.drawText(QRect(x, 0, width() / 2 + spacing, height()),
                             Qt::AlignLeft | Qt::AlignVCenter, text_);
        }
    }
}
