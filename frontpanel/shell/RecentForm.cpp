/*
 * Shows the most-played songs by copying them out of the global mostPlayedList. onResume runs the
 * whole path: loadTable refreshes the global list and playedCount, then reloadList has
 * readRecentList copy that many elements and draws the rows or the empty text. reloadList by
 * itself does not query the database, so loadTable has to run first for fresh songs.
 */
#include "RecentForm.h"

#include "DeviceSettings.h"
#include "MediaDb.h"
#include "Ticker.h"
#include "Translate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QShowEvent>

RecentForm::RecentForm(QWidget* parent)
    : ListScreen(parent, QStringLiteral("RecentForm"), 40, kUnselectedRowStyle,
                 QStringLiteral("/root/image/34.jpg"), QStringLiteral("/root/image/recentlabel.png"))
{
    currentIndex = 1;
    ui.label_41->setText(QCoreApplication::translate("RecentForm", "最常播放"));
}

void RecentForm::loadTable()
{
    const int count = gMediaDb != nullptr ? gMediaDb->loadMostPlayed() : 0;
    // Without a database the count is 0; the bound also turns a negative result into 0 and keeps
    // the count inside the array.
    playedCount = qBound(0, count, kMostPlayedSize);
}

void RecentForm::readRecentList()
{
    names.clear();
    labels.clear();
    entries_.clear();
    stopTicker();
    currentIndex = 1;
    // Only the elements the last load filled: those past playedCount are
    // left from earlier loads.
    for (int i = 0; i < playedCount && i < kMostPlayedSize; ++i) {
        const ListData& entry = mostPlayedList[i].data;
        // One song goes into all three lists at the same index, so a label's index also finds its
        // entry in entries_.
        entries_.append(entry);
        labels.append(entry.title);
        names.append(entry.title);
    }
    qDebug() << "recent list:" << labels.size();
}

void RecentForm::reloadList()
{
    readRecentList();
    entryCount = labels.size();
    resetSelection();
    clearRows();
    if (labels.isEmpty()) {
        stopTicker();
        isEmpty = true;
        // No row stays grey from an earlier selection.
        for (QLabel* row : rowLabels)
            row->setStyleSheet(kUnselectedRowStyle);
        // No page to count: a count left from the last list would be wrong.
        ui.label_42->clear();
        setRowText(ui.label3, translateText(QStringLiteral("没有内容"), QStringLiteral("Empty list")));
        return;
    }
    isEmpty = false;
    fillRows();
    showSelection();
}

void RecentForm::onResume()
{
    names.clear();
    labels.clear();
    loadTable();
    reloadList();
}

void RecentForm::moveSelection(int delta)
{
    if (isEmpty)
        return;
    qDebug() << "RecentForm::moveSelection" << delta;
    stepSelection(delta);
}

void RecentForm::showEvent(QShowEvent* event)
{
    ListScreen::showEvent(event);
    if (event->type() == QEvent::Show)
        loadTable();
    static const char* const titles[4] = {"最常播放", "Most Played", "再生回数が多い音楽",
                                          "가장 많이 재생된 곡"};
    setTitleByLanguage(titles);
}
