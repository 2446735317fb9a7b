// The picture a screen shows as its window background.
#pragma once

#include <QFont>
#include <QString>

class QWidget;

// Sets the board picture ("/root/image/...", under BOARD_ROOT) as the
// widget's background and remembers its path in the widget's "picture"
// property; an empty path or a missing picture leaves a plain background.
void setScreenPicture(QWidget* widget, const QString& absolutePath);
// The path last given to setScreenPicture, empty for none.
QString screenPicture(const QWidget* widget);

class QLabel;

// The interface font "mysh" at `size`, read as pixels: the board draws its
// points at 72 dpi, so a 40-point text fills a 42-pixel row there as here.
QFont boardFont(int size);
// Sets the text in the label's board font, stepping the size down (to 16)
// until the whole text fits the label.
void setFittingText(QLabel* label, const QString& text, int size);
