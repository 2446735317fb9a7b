// The look shared by the settings screens and dialogs: the board picture
// behind a screen and the interface fonts.
#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Puts the board picture (an absolute board path, "/root/image/...") behind
// the widget; a missing picture leaves a black background. Returns whether
// the picture was found.
bool setScreenBackground(QWidget* widget, const QString& picturePath);
// A font of the given family whose glyphs are pixelSize pixels high (the
// panel draws its point sizes one pixel per point).
QFont screenFont(const QString& family, int pixelSize, bool bold = false);
// White text on a transparent background.
void setWhiteText(QLabel* label);
