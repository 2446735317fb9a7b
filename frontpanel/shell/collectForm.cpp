/*
 * Keeps a page of favourites in step with the database table. reloadList, onResume and goUp first
 * call readCollectList, which rebuilds names, labels and entries_ so that one index means the same
 * favourite in all three; refreshPage draws from what was last read. They differ in the selection:
 * reloadList starts afresh, refreshPage keeps it where the list still reaches, and goUp takes it
 * from positions. An empty result ends in showEmpty on each of these paths.
 */
#include "collectForm.h"

#include "CommandRunner.h"
#include "DeviceSettings.h"
#include "MediaDb.h"
#include "ScreenLook.h"
#include "Ticker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QShowEvent>

#include <memory>

collectForm::collectForm(QWidget* parent)
    : ListScreen(parent, QStringLiteral("collectForm"), 40, kTransparentRowStyle,
                 QStringLiteral("/root/image/black.png"),
                 QStringLiteral("/root/image/collectlabel.png"))
{
    ownDb_ = new DB(this);
    ui.label_41->setText(QCoreApplication::translate("collectForm", "我的收藏"));
}

void collectForm::readCollectList()
{
    // Cleared before the database is asked, so a missing database or a null result leaves an empty
    // list, not stale rows.
    names.clear();
    labels.clear();
    stopTicker();
    currentIndex = 0;
    entries_.clear();
    // The OK action plays the favourites from the current listing; the
    // browser's folderEntries stay the browser's.
    currentListing.clear();
    if (gMediaDb == nullptr)
        return;
    // The returned list belongs to the caller; the unique_ptr frees it however the function is
    // left.
    const std::unique_ptr<QList<ListData>> list(gMediaDb->getCollectList());
    if (!list)
        return;
    for (const ListData& entry : *list) {
        entries_.append(entry);
        currentListing.append(entry);
    }
    for (const ListData& entry : entries_) {
        // A folder "Rock" gets the name "Rock/" and the label "Rock"; a title "/collect/a.flac"
        // becomes "a.flac" in both.
        if (entry.isContainer != 0) {
            names.append(entry.title + QLatin1Char('/'));
            labels.append(entry.title);
        } else {
            QString title = entry.title;
            title.remove(QStringLiteral("/collect/"));
            names.append(title);
            labels.append(title);
        }
    }
}

void collectForm::showEmpty()
{
    stopTicker();
    isEmpty = true;
    setRowsVisible(false);
    // No page to count: a count left from the last list would be wrong.
    ui.label_42->clear();
    setScreenBackground(this, settingLanguage == 0 ? QStringLiteral("/root/image/colempty.png")
                                                    : QStringLiteral("/root/image/empty.png"));
}

void collectForm::reloadList()
{
    readCollectList();
    upperCaseIcons_ = false;
    entryCount = labels.size();
    resetSelection();
    clearRows();
    if (labels.isEmpty()) {
        showEmpty();
        return;
    }
    setScreenBackground(this, QStringLiteral("/root/image/black.png"));
    setRowsVisible(true);
    isEmpty = false;
    fillRows();
    showSelection();
}

void collectForm::refreshPage()
{
    stopTicker();
    const int n = labels.size();
    if (n == 0) {
        showEmpty();
        return;
    }
    // With topIndex 5, rowIndex 2 and 6 entries left, 7 is past the end: topIndex becomes 1 and
    // rowIndex 4, which selects entry 5, the last. With 3 left they become 0 and 2.
    if (topIndex + rowIndex >= n) {
        topIndex = qMax(0, n - kPageRows);
        rowIndex = qMax(0, n - topIndex - 1);
    }
    currentIndex = topIndex + rowIndex;
    // All rows are hidden first, so a list shorter than a page leaves no old row standing.
    setRowsVisible(false);
    clearRows();
    fillRows();
    for (int row = 0; row < kPageRows && row < n; ++row) {
        rowLabels[row]->show();
        rowIcons[row]->show();
    }
    showSelection();
}

void collectForm::onResume()
{
    readCollectList();
    refreshPage();
}

void collectForm::savePosition()
{
    positions.push(labels.size(), currentIndex, rowIndex, topIndex);
}

void collectForm::dropPosition()
{
    positions.pop();
}

void collectForm::goUp()
{
    readCollectList();
    clearRows();
    entryCount = labels.size();
    if (labels.isEmpty()) {
        // Nothing left to go back to: the empty list, which takes only back.
        resetSelection();
        showEmpty();
        return;
    }
    isEmpty = false;
    restorePosition(positions);
    // Set before the rows are filled, because rowIcon reads it; reloadList turns it off again.
    upperCaseIcons_ = true;
    fillRows();
    setScreenBackground(this, QStringLiteral("/root/image/34.jpg"));
    setRowsVisible(true);
    showSelection();
}

// The existence test uses the path mapped by boardPath, but the result stays in the board's own
// spelling.
QString collectForm::rowIcon(int entry) const
{
    const QString path = ListScreen::rowIcon(entry);
    if (!upperCaseIcons_)
        return path;
    QString upper = path;
    upper.replace(QStringLiteral(".png"), QStringLiteral(".PNG"));
    // The board keeps both spellings; ours may have only the lower-case one.
    return QFile::exists(boardPath(upper)) ? upper : path;
}

void collectForm::moveSelection(int delta)
{
    qDebug() << "collectForm::moveSelection" << delta;
    stepSelection(delta);
}

void collectForm::showEvent(QShowEvent* event)
{
    ListScreen::showEvent(event);
    static const char* const titles[4] = {"我的收藏", "Favorites", "お気に入り", "가장 선호하는 곡"};
    setTitleByLanguage(titles);
}
