/*
 * Puts a picture behind a widget through its palette, keeping the path in a property, and fits
 * text into labels by lowering the font size.
 */
#include "ScreenPicture.h"

#include "BoardImage.h"

#include <QBrush>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QVariant>
#include <QWidget>

void setScreenPicture(QWidget* widget, const QString& absolutePath)
{
    widget->setProperty("picture", absolutePath);
    // Any colours set earlier in the widget's palette are replaced too, so text colours belong
    // after this call.
    QPalette palette;  // the default palette: no picture
    const QPixmap picture = boardPixmap(absolutePath);
    // Scaled to the present size, so the geometry must be set before.
    if (!picture.isNull())
        palette.setBrush(QPalette::Window, QBrush(picture.scaled(widget->size())));
    widget->setAutoFillBackground(true);
    widget->setPalette(palette);
    widget->update();
}

QString screenPicture(const QWidget* widget)
{
    return widget->property("picture").toString();
}

QFont boardFont(int size)
{
    QFont font(QStringLiteral("mysh"));
    font.setPixelSize(size);
    return font;
}

void setFittingText(QLabel* label, const QString& text, int size)
{
    QFont font = boardFont(size);
    // From 24 this tries 24, 22, 20 and 18, then takes 16 without measuring.
    for (; size > 16; size -= 2) {
        font.setPixelSize(size);
        const QSize needed = QFontMetrics(font).size(Qt::TextSingleLine, text);
        if (needed.width() <= label->width() && needed.height() <= label->height())
            break;
    }
    font.setPixelSize(size);
    label->setFont(font);
    label->setText(text);
}
