// sanitizer: no-thread the pictures are drawn by a child process on a private X server
// What a person sees of the browsing screens: the home menu, the storage
// browser at its root and in a folder, the favourites and the most-played
// list, full and empty, drawn offscreen and on Xvfb and kept as pictures
// in the artifacts folder, each checked for its size, its grey selected row
// and text drawn inside the rows.
#include "BrowseFixture.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "MediaLibraryMgr.h"
#include "ProgramState.h"
#include "RecentForm.h"
#include "ScreenShotSupport.h"
#include "Ticker.h"
#include "collectForm.h"
#include "firstWin.h"
#include "mainForm.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

class BrowsingShots : public BrowseTest {
protected:
    void SetUp() override
    {
        // Plain pictures of our own so that the icons' places show.
        icon("dir.png", QColor(230, 180, 40));
        icon("file.png", QColor(80, 160, 230));
        icon("usb.png", QColor(90, 200, 120));
        icon("tf.png", QColor(200, 90, 200));
        icon("listlabel.png", QColor(200, 200, 200));
        icon("collectlabel.png", QColor(230, 80, 80));
        icon("recentlabel.png", QColor(80, 230, 200));
        homePicture();
    }
    // The favourites entry's picture of the home menu.
    void homePicture()
    {
        QImage image(800, 480, QImage::Format_RGB32);
        image.fill(QColor(20, 30, 60));
        QPainter painter(&image);
        painter.setBrush(QColor(230, 80, 80));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(400, 190), 110, 110);
        painter.end();
        ASSERT_TRUE(image.save(QString::fromStdString(board("/root/image/15.png"))));
    }
    void icon(const char* name, const QColor& colour)
    {
        board_.mkdirs("root/image");
        QImage image(52, 52, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(6, 6, 40, 40, 8, 8);
        painter.end();
        ASSERT_TRUE(image.save(QString::fromStdString(board("/root/image/") + name)));
    }
    // Shows the screen, saves it as <name>-<platform>.png and checks it.
    void shoot(QWidget& screen, const QString& name, int selectedRow = -1)
    {
        screen.show();
        ASSERT_TRUE(processEventsUntil([&] { return screen.isVisible(); }));
        QCoreApplication::processEvents();
        const QImage shot = screen.grab().toImage();
        const QString platform = QGuiApplication::platformName() == QLatin1String("xcb")
                                     ? QStringLiteral("xvfb")
                                     : QStringLiteral("offscreen");
        EXPECT_TRUE(shot.save(artifactsDir() + QLatin1Char('/') + name + QLatin1Char('-') +
                              platform + QStringLiteral(".png")));
        EXPECT_EQ(shot.size(), QSize(800, 480)) << name.toStdString();
        if (selectedRow >= 0) {
            // Most of the selected row is grey (its text is drawn over it).
            int grey = 0;
            for (int y = 88 + 63 * selectedRow; y < 88 + 63 * selectedRow + 60; ++y)
                for (int x = 110; x < 770; ++x)
                    grey += QColor(shot.pixel(x, y)) == QColor(154, 154, 154) ? 1 : 0;
            EXPECT_GT(grey, 660 * 60 / 2) << name.toStdString();
        }
        // Text is drawn inside the list area (or the caption of the home menu).
        int bright = 0;
        for (int y = 88; y < 88 + 63 * 5 && y < shot.height(); ++y)
            for (int x = 110; x < 770; ++x)
                bright += qGray(shot.pixel(x, y)) > 200 ? 1 : 0;
        EXPECT_GT(bright, 100) << name.toStdString();
        screen.hide();
    }
};

TEST_F(BrowsingShots, DrawEveryScreen)
{
    settingLanguage = 1;
    setLabelTable({{QStringLiteral("我的音乐"), QStringLiteral("My Music"), QString(), QString()},
                   {QStringLiteral("我的收藏"), QStringLiteral("Favourites"), QString(), QString()},
                   {QStringLiteral("最常播放"), QStringLiteral("Most Played"), QString(), QString()},
                   {QStringLiteral("系统设置"), QStringLiteral("Settings"), QString(), QString()},
                   {QStringLiteral("没有内容"), QStringLiteral("Empty list"), QString(), QString()}});
    firstWin home;
    home.moveSelection(+1);
    shoot(home, QStringLiteral("home-menu"));
    EXPECT_EQ(QColor(home.grab().toImage().pixel(400, 190)), QColor(230, 80, 80))
        << "the entry's picture is the background";

    writeSong("storage/usb1/Bach/01.wav",
              "Goldberg Variations, BWV 988: Aria (Glenn Gould, 1981 digital recording)");
    writeSong("storage/usb1/Bach/02.wav", "Variatio 1 a 1 Clav.");
    writeSong("storage/usb1/Bach/03.wav", "<i>Variatio 2</i> a 1 Clav.");
    writeSong("storage/usb1/Bach/04.wav", "无伴奏大提琴组曲 第一号 前奏曲");
    writeSong("storage/usb1/Bach/05.wav", "平均律クラヴィーア曲集 第1巻");
    writeSong("storage/usb1/Bach/06.wav", "골드베르크 변주곡");
    board_.mkdirs("storage/usb1/Bach/Cantatas");
    board_.mkdirs("storage/sd");
    board_.write("run/shm/usb", "/storage/usb1\n");
    board_.write("run/shm/tf", "/storage/sd\n");
    storageDirs = QStringList{QStringLiteral("usb1"), QStringLiteral("sd")};
    storageLabels = QStringList{QStringLiteral("KINGSTON_sdb1"), QStringLiteral("SDCARD_mmc")};
    mainForm browser;
    browser.reloadList(0);
    browser.moveSelection(+1);
    shoot(browser, QStringLiteral("storage-root"), 1);

    currentPath = QStringLiteral("/storage/usb1/Bach");
    folderTitle = QStringLiteral("KINGSTON");
    browser.reloadList(0);
    ASSERT_EQ(browser.labels.size(), 7);
    for (int i = 0; i < 6; ++i)
        browser.moveSelection(+1);
    shoot(browser, QStringLiteral("storage-folder"), 4);
    // Down from the last entry wraps to the long first title, which scrolls.
    browser.moveSelection(+1);
    ASSERT_EQ(browser.currentIndex, 0);
    ASSERT_TRUE(browser.ticker->isRunning());
    for (int i = 0; i < 60; ++i)
        browser.ticker->timeoutchange();
    shoot(browser, QStringLiteral("storage-folder-scrolling"), 0);

    QList<ListData> songs = listing(QStringLiteral("/storage/usb1/Bach"));
    for (ListData& song : songs) {
        if (song.isContainer == 0) {
            EXPECT_EQ(db_->addFileToCollectExt(&song), 0);
            db_->addToRecent(&song);
        }
    }
    collectForm favourites;
    favourites.show();
    favourites.reloadList();
    favourites.moveSelection(+1);
    favourites.moveSelection(+1);
    shoot(favourites, QStringLiteral("favourites"), 2);

    RecentForm recent;
    recent.show();
    recent.reloadList();
    shoot(recent, QStringLiteral("most-played"), 0);

    CMediaLibraryMgr::getInstance()->cleanCaches();
    recent.onResume();
    shoot(recent, QStringLiteral("most-played-empty"));
}

TEST(BrowsingShotsOnXvfb, EveryScreenOnAnXServer)
{
    const XvfbChildRun run = runTestOnXvfb(QStringLiteral("BrowsingShots.*"), {});
    EXPECT_TRUE(run.ran && run.exitedZero) << run.output.constData();
    for (const char* name : {"home-menu", "storage-root", "storage-folder",
                             "storage-folder-scrolling", "favourites",
                             "most-played", "most-played-empty"})
        EXPECT_TRUE(QFile::exists(artifactsDir() + QLatin1Char('/') + QLatin1String(name) +
                                  QStringLiteral("-xvfb.png")))
            << name;
}

} // namespace
