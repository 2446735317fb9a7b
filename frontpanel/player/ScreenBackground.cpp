/*
 * Puts the picture or black into the Window role of a widget's palette.
 */
#include "ScreenBackground.h"

#include "BoardImage.h"

#include <QPalette>
#include <QWidget>

void setScreenBackground(QWidget* screen, const QString& picture, int width, int height)
{
    QPalette palette = screen->palette();
    const QPixmap background = boardPixmap(picture);
    if (!background.isNull())
        palette.setBrush(QPalette::Window, QBrush(background.scaled(width, height)));
    else
        palette.setColor(QPalette::Window, Qt::black);
    screen->setPalette(palette);
    // Without this, a child widget would not paint its Window brush.
    screen->setAutoFillBackground(true);
}
