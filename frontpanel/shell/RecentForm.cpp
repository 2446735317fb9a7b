#include "RecentForm.h"

#include "DeviceSettings.h"
#include "MediaDb.h"
#include "Ticker.h"
#include "Translate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QShowEvent>

RecentForm::RecentForm(QWidget* parent)
    : ListScreen(parent, QStringLiteral("RecentForm"), 40, kUnselectedRowStyle)
{
    isEmpty = false;
    currentIndex = 1;
    setBackgroundPicture(this, QStringLiteral("/root/image/34.jpg"));
    setPicture(ui.label_7, QStringLiteral("/root/image/recentlabel.png"));
    ui.label_41->setText(QCoreApplication::translate("RecentForm", "最常播放"));
}

void RecentForm::loadTable()
{
    const int count = gMediaDb != nullptr ? gMediaDb->loadMostPlayed() : 0;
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

bool RecentForm::selectedEntry(ListData* entry) const
{
    const int index = selectedIndex();
    if (index < 0)
        return false;
    if (entry != nullptr)
        *entry = entries_.at(index);
    return true;
}

void RecentForm::showEvent(QShowEvent* event)
{
    ListScreen::showEvent(event);
    if (event->type() == QEvent::Show)
        loadTable();
    switch (settingLanguage) {
    case 0: ui.label_41->setText(QStringLiteral("最常播放")); break;
    case 1: ui.label_41->setText(QStringLiteral("Most Played")); break;
    case 2: ui.label_41->setText(QStringLiteral("再生回数が多い音楽")); break;
    case 3: ui.label_41->setText(QStringLiteral("가장 많이 재생된 곡")); break;
    default: break;
    }
}
