#include "ScreenLook.h"

#include "BoardImage.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

bool setScreenBackground(QWidget* widget, const QString& picturePath)
{
    const QPixmap picture = boardPixmap(picturePath);
    QPalette palette = widget->palette();
    if (picture.isNull())
        palette.setBrush(QPalette::Window, QBrush(Qt::black));
    else
        palette.setBrush(QPalette::Window, QBrush(picture.scaled(widget->size())));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    widget->update();
    return !picture.isNull();
}

QFont screenFont(const QString& family, int pixelSize, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void setWhiteText(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
}
