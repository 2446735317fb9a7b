// The favourites screen: the favourites table in five rows. It has no keys
// of its own: the dispatcher and the OK action call its operations and read
// its fields; the entries it shows are its own (entries), never the storage
// browser's. GUI thread only.
#pragma once

#include "ListData.h"
#include "ListScreen.h"

#include <QList>

class DB;

class collectForm : public ListScreen {
    Q_OBJECT
public:
    explicit collectForm(QWidget* parent = nullptr);

    // Dispatcher (up and left -1, down and right +1): the paging rule.
    void moveSelection(int delta);
    // Reads the favourites and shows the first page (the empty picture when
    // there are none).
    void reloadList();
    // OK action, before it enters a favourite folder.
    void savePosition();
    // Back key below "/collect": re-reads the favourites and restores the
    // saved position when the count is unchanged.
    void goUp();
    void dropPosition();
    // Redraws the page after the list changed, selecting the last entry when
    // the selection lies past the end.
    virtual void refreshPage();
    // Window stack: re-reads the favourites and redraws the page.
    void onResume() override;

    // The favourites as last read, in table order (what the rows show).
    const QList<ListData>& favourites() const { return entries_; }

    PositionStack positions;

protected:
    void showEvent(QShowEvent* event) override;
    QString rowIcon(int entry) const override;
    const QList<ListData>* entries() const override { return &entries_; }

private:
    void readCollectList();
    void showEmpty();

    QList<ListData> entries_;
    DB* ownDb_ = nullptr;          // made as the screen's own, never called
    bool upperCaseIcons_ = false;  // going up names the icons "*.PNG"
};
