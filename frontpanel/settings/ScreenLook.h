// The look shared by the settings screens and dialogs: the board picture
// behind a screen, the interface fonts, plain labels, the selected-row
// style and the ticker that takes over a label whose text is too wide. GUI
// thread only.
#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;
class Ticker;

// Puts the board picture (an absolute board path, "/root/image/...") behind
// the widget, scaled to the widget's size; a missing picture leaves a black
// background, an empty path the plain default palette. The path is kept in
// the widget's "background" property. Returns whether the picture was found.
bool setScreenBackground(QWidget* widget, const QString& picturePath);
// The same with the picture scaled to width x height (for a screen whose
// geometry is not set yet).
bool setScreenBackground(QWidget* widget, const QString& picturePath, int width, int height);
// The path last given to setScreenBackground, empty for none.
QString screenBackground(const QWidget* widget);
// A font of the given family whose glyphs are pixelSize pixels high (the
// panel draws its point sizes one pixel per point).
QFont screenFont(const QString& family, int pixelSize, bool bold = false);
// The interface font "mysh" of the system screens at `size`, read as pixels:
// the board draws its points at 72 dpi, so a 40-point text fills a 42-pixel
// row there as here.
QFont boardFont(int size);
// Sets the text in the label's board font, stepping the size down (to 16)
// until the whole text fits the label.
void setFittingText(QLabel* label, const QString& text, int size);
// White text on a transparent background.
void setWhiteText(QLabel* label);
// setScreenBackground, and white text also for labels and edits that carry
// a style sheet of their own (the row styles).
void setWhiteScreen(QWidget* screen, const QString& picture);
// A plain-text label at the geometry (x, y, width, height).
QLabel* makeLabel(QWidget* parent, int x, int y, int w, int h,
                  const QString& text = QString());
// The grey (selected) or black (unselected) row style.
void setRowSelected(QLabel* row, bool selected);
// Shows the board picture in the label, or clears it when it is missing or
// `picture` is empty.
void showPicture(QLabel* label, const QString& picture);
// When the label's text is wider than the label the ticker takes its font,
// place and text and scrolls while the label hides; otherwise the ticker
// hides and stops and the label shows.
void fitWithTicker(QLabel* label, Ticker* ticker);
// Makes the label's font smaller, down to minimumPixels, until the text fits
// its width and the lines its height (labels without a ticker).
void shrinkFontToFit(QLabel* label, int minimumPixels);
// Whether fitWithTicker would hand the label's text to a ticker.
bool textTooWide(const QLabel* label);
// Sets the label's text for settingLanguage from the Chinese, English,
// Japanese and Korean texts (UTF-8); a null text or a language outside 0..3
// leaves the label as it is.
void setTextByLanguage(QLabel* label, const char* zh, const char* en, const char* ja,
                       const char* ko);
