// Base of the list screens that lay themselves out with Form (storage
// browser, favourites, most played): the entries' names and labels, the
// selection and the page drawing. The dispatcher and the OK actions read the
// public fields. GUI thread only.
#pragma once

#include "BasicWidget.h"
#include "Form.h"
#include "ListData.h"

#include <QList>
#include <QStringList>
#include <QVector>

class QLabel;
class Ticker;

// One frame per folder level entered: where the selection stood and how
// many entries the folder had.
struct PositionStack {
    QVector<int> savedCounts;
    QVector<int> savedCurrents;
    QVector<int> savedRows;
    QVector<int> savedTops;

    void push(int count, int current, int row, int top);
    // Removes the top frame; nothing when empty.
    void pop();
    bool isEmpty() const { return savedCounts.isEmpty(); }
};

class ListScreen : public BasicWidget {
    Q_OBJECT
public:
    Form ui;
    // Per entry: the name that builds a path (a folder's ends with "/") and
    // the text shown; always the same length.
    QStringList names;
    QStringList labels;
    bool isEmpty = false;     // the last reload found no entries
    int currentIndex = 0;     // topIndex + rowIndex after every move
    int topIndex = 0;         // entry in the first row
    int rowIndex = 0;         // selected row, 0..4
    int entryCount = 0;       // entries found by the last reload
    QList<QLabel*> rowLabels; // label, label2 .. label5
    QList<QLabel*> rowIcons;  // pixlabel .. pixlabel_5
    Ticker* ticker = nullptr; // owned (child); over the selected row

    // The selected entry's index when it lies within this screen's list,
    // else -1 (also for an empty list).
    int selectedIndex() const;
    // The selected entry of this screen's own list (what OK and the
    // favourite key act on); false on an empty list, out of range, or where
    // the rows are no entries (the storage roots).
    bool selectedEntry(ListData* entry) const;

protected:
    // Sets the layout up with the background and header pictures, places
    // the rows in the font "msyh" of `fontSize` and makes the (hidden)
    // ticker. `otherRowStyle` is what the rows that are not selected get
    // while a selection is shown.
    ListScreen(QWidget* parent, const QString& objectName, int fontSize,
               const QString& otherRowStyle, const QString& background,
               const QString& headerIcon);

    // The row text and icon of an entry (default: its label; "dir.png" for
    // a name ending with "/", else "file.png").
    virtual QString rowText(int entry) const;
    virtual QString rowIcon(int entry) const;
    // The entries the rows stand for, in row order; null where the rows are
    // no entries.
    virtual const QList<ListData>* entries() const = 0;

    void clearRows();
    // Rows 0 up to the smaller of 5 and the entry count, from topIndex on.
    void fillRows();
    // The five row texts and icons.
    void setRowsVisible(bool visible);
    void stopTicker();
    // Resets the selection to the first entry.
    void resetSelection();
    // The paging rule, then redraws the page and the selection.
    void stepSelection(int delta);
    // Draws the selection and the page counter (nothing while empty).
    void showSelection();
    // The top frame's selection when its count equals the entries now
    // listed, else the first entry.
    void restorePosition(const PositionStack& positions);
    // The header title for languages 0 to 3; other values leave it.
    void setTitleByLanguage(const char* const titles[4]);

private:
    QString otherRowStyle_;
};
