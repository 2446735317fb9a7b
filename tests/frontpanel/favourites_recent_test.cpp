// The favourites and most-played screens over real SQLite tables filled
// from a storage tree of tagged files, and the home menu: paging and wrap,
// each screen's own entries, shrinking and empty lists, titles and
// captions by language.
#include "BrowseFixture.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "MediaLibraryMgr.h"
#include "ProgramState.h"
#include "RecentForm.h"
#include "Ticker.h"
#include "collectForm.h"
#include "firstWin.h"

#include <QImage>
#include <QLabel>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

class ListScreensTest : public BrowseTest {
protected:
    // `count` songs "Song 1".. in storage/usb1, as the facade lists them.
    QList<ListData> songs(int count)
    {
        for (int i = 1; i <= count; ++i)
            writeSong("storage/usb1/" + std::to_string(i) + ".wav", "Song " + std::to_string(i));
        const QList<ListData> entries = listing(QStringLiteral("/storage/usb1"));
        EXPECT_EQ(entries.size(), count);
        return entries;
    }
    void addFavourites(QList<ListData> entries)
    {
        for (ListData& entry : entries)
            ASSERT_EQ(db_->addFileToCollectExt(&entry), 0);
    }
    void play(QList<ListData> entries)
    {
        for (ListData& entry : entries)
            db_->addToRecent(&entry);
    }
    static QString selectedTitle(const ListScreen& screen)
    {
        return screen.labels.value(screen.selectedIndex());
    }
};

TEST_F(ListScreensTest, FavouritesPageAndWrapOverTheTable)
{
    addFavourites(songs(7));
    collectForm form;
    form.reloadList();
    ASSERT_EQ(form.labels.size(), 7);
    EXPECT_EQ(form.labels.first(), QStringLiteral("Song 1")) << "table order, oldest first";
    EXPECT_FALSE(form.isEmpty);
    EXPECT_EQ(form.property("background").toString(), QStringLiteral("/root/image/black.png"));
    EXPECT_EQ(form.rowIcons[0]->property("picture").toString(), QStringLiteral("/root/image/file.png"));
    form.moveSelection(-1);
    EXPECT_EQ(form.topIndex, 2);
    EXPECT_EQ(form.rowIndex, 4);
    EXPECT_EQ(selectedTitle(form), QStringLiteral("Song 7"));
    EXPECT_EQ(form.ui.label_42->text(), QStringLiteral("7/7"));
    form.moveSelection(+1);
    EXPECT_EQ(form.currentIndex, 0);
    ListData entry;
    ASSERT_TRUE(form.selectedEntry(&entry));
    EXPECT_EQ(entry.title, QStringLiteral("Song 1"));
    EXPECT_EQ(form.favourites().size(), 7);
    EXPECT_EQ(currentListing.size(), 7) << "the OK action plays the favourites from the listing";
    EXPECT_TRUE(folderEntries.isEmpty()) << "the browser's entries are not touched";
}

TEST_F(ListScreensTest, FavouritesShrinkWhileAwayAndEmptyTakesNoEntry)
{
    QList<ListData> entries = songs(6);
    addFavourites(entries);
    collectForm form;
    form.reloadList();
    form.moveSelection(-1);
    ASSERT_EQ(form.currentIndex, 5);
    // Two favourites are removed elsewhere; back on top, the last one left is selected.
    ASSERT_EQ(db_->removecollectExt(&entries[5]), 1);
    ASSERT_EQ(db_->removecollectExt(&entries[4]), 1);
    form.onResume();
    EXPECT_EQ(form.labels.size(), 4);
    EXPECT_EQ(form.topIndex, 0);
    EXPECT_EQ(form.rowIndex, 3);
    EXPECT_EQ(selectedTitle(form), QStringLiteral("Song 4"));
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(db_->removecollectExt(&entries[i]), 1);
    for (int language : {0, 2}) {
        settingLanguage = language;
        form.reloadList();
        EXPECT_TRUE(form.isEmpty);
        EXPECT_EQ(form.property("background").toString(),
                  language == 0 ? QStringLiteral("/root/image/colempty.png")
                                : QStringLiteral("/root/image/empty.png"));
        EXPECT_FALSE(form.selectedEntry(nullptr));
        EXPECT_FALSE(form.ticker->isVisibleTo(&form));
    }
    form.onResume();
    EXPECT_TRUE(form.isEmpty);
    EXPECT_FALSE(form.rowIcons[0]->isVisibleTo(&form));
    // A favourite added later shows with its icon again.
    ASSERT_EQ(db_->addFileToCollectExt(&entries[0]), 0);
    form.reloadList();
    EXPECT_FALSE(form.isEmpty);
    EXPECT_TRUE(form.rowLabels[0]->isVisibleTo(&form));
    EXPECT_TRUE(form.rowIcons[0]->isVisibleTo(&form));
    EXPECT_EQ(form.ui.label_42->text(), QStringLiteral("1/1"));
}

TEST_F(ListScreensTest, FavouriteTitlesLoseTheCollectFolder)
{
    QList<ListData> entries = songs(2);
    entries[0].title = QStringLiteral("/collect/Ripped track");
    addFavourites(entries);
    collectForm form;
    form.reloadList();
    EXPECT_EQ(form.labels, (QStringList{QStringLiteral("Ripped track"), QStringLiteral("Song 2")}));
    EXPECT_EQ(form.names, form.labels);
    // Going up restores a saved position when the count is unchanged.
    form.moveSelection(+1);
    form.savePosition();
    form.reloadList();
    EXPECT_EQ(form.currentIndex, 0);
    form.goUp();
    EXPECT_EQ(form.currentIndex, 1);
    form.dropPosition();
    EXPECT_TRUE(form.positions.isEmpty());
    for (int language = 0; language < 4; ++language) {
        settingLanguage = language;
        form.show();
        form.hide();
        const char* titles[] = {"我的收藏", "Favorites", "お気に入り", "가장 선호하는 곡"};
        EXPECT_EQ(form.ui.label_41->text(), QString::fromUtf8(titles[language]));
    }
}

TEST_F(ListScreensTest, MostPlayedNewestFirstWithOpaqueRows)
{
    play(songs(9));
    RecentForm form;
    form.show();
    ASSERT_TRUE(processEventsUntil([&] { return form.isVisible(); }));
    EXPECT_EQ(form.playedCount, 9);
    form.reloadList();
    ASSERT_EQ(form.labels.size(), 9);
    EXPECT_EQ(form.labels.first(), QStringLiteral("Song 9")) << "newest first";
    EXPECT_EQ(form.ui.label_41->text(), QStringLiteral("Most Played"));
    form.moveSelection(-1);
    EXPECT_EQ(form.topIndex, 4);
    EXPECT_EQ(form.rowIndex, 4);
    EXPECT_EQ(selectedTitle(form), QStringLiteral("Song 1"));
    form.moveSelection(+1);
    EXPECT_EQ(form.currentIndex, 0);
    form.moveSelection(+1);
    ListData entry;
    ASSERT_TRUE(form.selectedEntry(&entry));
    EXPECT_EQ(entry.title, QStringLiteral("Song 8"));
    EXPECT_EQ(form.playlist().size(), 9);
    const QImage shot = form.grab().toImage();
    const QRect selected = form.rowLabels[1]->geometry();
    const QRect other = form.rowLabels[3]->geometry();
    EXPECT_EQ(QColor(shot.pixel(selected.right() - 4, selected.center().y())), QColor(154, 154, 154));
    EXPECT_EQ(QColor(shot.pixel(other.right() - 4, other.center().y())), QColor(0, 0, 0));
    EXPECT_EQ(form.rowLabels[3]->styleSheet(), QStringLiteral("QLabel{background:rgb(0,0,0)};"));
}

TEST_F(ListScreensTest, MostPlayedClearedLeavesNoStaleEntry)
{
    play(songs(3));
    setLabelTable({{QStringLiteral("没有内容"), QStringLiteral("Nothing here"), QString(), QString()}});
    RecentForm form;
    form.onResume();
    ASSERT_EQ(form.labels.size(), 3);
    form.moveSelection(+1);
    CMediaLibraryMgr::getInstance()->cleanCaches();
    form.onResume();
    EXPECT_EQ(form.playedCount, 0);
    EXPECT_FALSE(mostPlayedList[0].data.url.isEmpty()) << "the table keeps what it held";
    EXPECT_TRUE(form.isEmpty);
    EXPECT_TRUE(form.labels.isEmpty());
    EXPECT_TRUE(form.playlist().isEmpty());
    EXPECT_FALSE(form.selectedEntry(nullptr)) << "no stale entry past the count";
    EXPECT_EQ(form.ui.label3->text(), QStringLiteral("Nothing here"));
    EXPECT_TRUE(form.ui.label_42->text().isEmpty()) << "no count of a list that is gone";
    for (QLabel* row : form.rowLabels)
        EXPECT_EQ(row->styleSheet(), QStringLiteral("QLabel{background:rgb(0,0,0)};"));
    form.moveSelection(+1);
    EXPECT_EQ(form.currentIndex, 0) << "moves are ignored while empty";
    EXPECT_FALSE(form.ticker->isVisibleTo(&form));
}

TEST(HomeMenu, WrapsAndTakesCaptionsFromTheLabelTable)
{
    chineseLabels = QStringList{QStringLiteral("音乐"), QStringLiteral("收藏"),
                                QStringLiteral("最常"), QStringLiteral("设置")};
    englishLabels = QStringList{QStringLiteral("Music"), QStringLiteral("Favourites"),
                                QStringLiteral("Most played"), QStringLiteral("Settings")};
    settingLanguage = 1;
    firstWin home;
    EXPECT_EQ(home.selectedEntry, 0);
    EXPECT_EQ(home.ui.label->text(), QStringLiteral("Music"));
    home.moveSelection(-1);
    EXPECT_EQ(home.selectedEntry, 3);
    EXPECT_EQ(home.ui.label->text(), QStringLiteral("Settings"));
    EXPECT_EQ(home.property("background").toString(), QStringLiteral("/root/image/40.png"));
    home.moveSelection(+1);
    EXPECT_EQ(home.selectedEntry, 0);
    home.moveSelection(+1);
    home.moveSelection(+1);
    // The selection survives hiding and showing.
    home.show();
    home.hide();
    home.show();
    EXPECT_EQ(home.selectedEntry, 2);
    EXPECT_EQ(home.property("background").toString(), QStringLiteral("/root/image/16.png"));
    settingLanguage = 7;
    home.showCaption();
    EXPECT_EQ(home.ui.label->text(), QStringLiteral("最常"));
    // A table without the entry keeps the built-in caption.
    chineseLabels = QStringList{QStringLiteral("音乐")};
    home.moveSelection(+1);
    EXPECT_EQ(home.ui.label->text(), QStringLiteral("系统设置"));
    EXPECT_EQ(home.ui.label->textFormat(), Qt::PlainText);
    chineseLabels.clear();
    englishLabels.clear();
    settingLanguage = 0;
}

} // namespace
