// The background picture of a screen of the now-playing side: the board
// picture scaled to the screen, or black when it is missing. GUI thread.
#pragma once

#include <QString>

class QWidget;

void setScreenBackground(QWidget* screen, const QString& picture, int width, int height);
