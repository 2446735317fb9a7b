// The list layout shared by the storage browser, the favourites and
// most-played screens and the internet-radio list: five rows of icon and
// text, a page counter, a header icon and title. GUI thread only.
//
// A list screen sets the layout up on itself, then placeRows(); it moves the
// selection with movePage() and draws it with showRowSelection(), giving each
// row its text with setRowText() (always plain text: the texts are file
// names and tags) and its icon with setPicture().
#pragma once

#include <QFont>
#include <QLabel>
#include <QList>
#include <QString>

class Ticker;

class Form {
public:
    QLabel* pixlabel = nullptr;
    QLabel* pixlabel_2 = nullptr;
    QLabel* pixlabel_3 = nullptr;
    QLabel* pixlabel_4 = nullptr;
    QLabel* pixlabel_5 = nullptr;
    QLabel* pixlabel_6 = nullptr;
    QLabel* label2 = nullptr;
    QLabel* label3 = nullptr;
    QLabel* label4 = nullptr;
    QLabel* label5 = nullptr;
    QLabel* label6 = nullptr;
    QLabel* label = nullptr;
    QLabel* label_41 = nullptr;
    QLabel* label_42 = nullptr;
    QLabel* label_7 = nullptr;

    // Creates the fifteen labels on the widget (800 by 480) with their
    // fonts, colours and alignments.
    void setupUi(QWidget* widget);

    // The five row texts (label, label2 .. label5) and icons (pixlabel ..
    // pixlabel_5), top to bottom; empty before setupUi.
    QList<QLabel*> rowLabels() const;
    QList<QLabel*> rowIcons() const;

    // The list screens' row placement: row i at y = 88 + 63 i, its text at
    // 110, y, 660 x 60 in the font, unselected and opaque; its icon at
    // 38, y + 4, 52 x 52. Also empties label6 and pixlabel_6.
    void placeRows(const QFont& font);
};

// Rows on a page and the style sheets of a row.
inline constexpr int kPageRows = 5;
extern const QString kSelectedRowStyle;     // grey rgb(154,154,154)
extern const QString kUnselectedRowStyle;   // opaque black
extern const QString kTransparentRowStyle;  // the background picture shows through (Qt 5 spells the
                                            // four-value colour rgba)

// The front panel's font ("msyh") at a size (screenFont). The device draws
// its point sizes on a 72-dpi framebuffer, so the size is given in pixels
// here: the rows then fit whatever dpi the display reports.
QFont panelFont(int size);

// The five-row paging rule over `count` entries for a move of -1, +1, -5 or
// +5: lists of five or fewer never scroll and never wrap (a page jump does
// nothing); longer ones wrap by one step from the last entry to the first
// and back, and clamp page jumps. Updates *top and *row in place; an empty
// list leaves them unchanged.
void movePage(int count, int delta, int* top, int* row);

// Sets a row's text as plain text (never guessed rich text); a text wider
// than the row is shown elided, the whole text kept for the ticker.
void setRowText(QLabel* label, const QString& text);
// The whole text of a row set with setRowText (else the label's text).
QString rowFullText(const QLabel* label);
// Shows a board picture ("/root/image/...") on a label, or clears it when
// the path is empty; a missing picture shows nothing. The path is kept in
// the label's "picture" property.
void setPicture(QLabel* label, const QString& path);

// Draws the selection on a page: every row gets `otherStyle`, the ticker
// takes the selected row's place and text (scrolling from its start when the
// text is wider than the row, standing still otherwise) and the row itself
// turns grey with its text cleared, so that the ticker alone draws it. A row
// outside 0..4 hides the ticker and draws nothing.
void showRowSelection(const QList<QLabel*>& rows, Ticker* ticker, int row,
                      const QString& otherStyle);
// The page counter text: "<index + 1>/<count>".
QString pageCounterText(int index, int count);
