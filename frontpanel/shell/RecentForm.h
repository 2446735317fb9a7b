// The most-played screen: the songs played most, newest first, five rows at
// a time. It has no keys of its own; the OK action plays from playlist(),
// the screen's own copy of the first playedCount elements of
// mostPlayedList. GUI thread only.
#pragma once

#include "ListData.h"
#include "ListScreen.h"

#include <QList>

class RecentForm : public ListScreen {
    Q_OBJECT
public:
    explicit RecentForm(QWidget* parent = nullptr);

    // Dispatcher (up and left -1, down and right +1); ignored while empty.
    void moveSelection(int delta);
    // Fills the lists from mostPlayedList and shows the first page.
    void reloadList();
    // Window stack: reloads mostPlayedList, then reloadList.
    void onResume() override;

    // The songs the rows show, in order (the list the OK action plays).
    const QList<ListData>& playlist() const { return entries_; }

    int playedCount = 0;  // valid elements of mostPlayedList, as last loaded

protected:
    void showEvent(QShowEvent* event) override;
    const QList<ListData>* entries() const override { return &entries_; }

private:
    void readRecentList();
    void loadTable();

    QList<ListData> entries_;
};
