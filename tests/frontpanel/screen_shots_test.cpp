// sanitizer: no-thread the pictures are drawn by a child process on a private X server
// What a person sees of the foundation: a full screen with a ticker over a
// selected list row, drawn on the offscreen platform and on Xvfb, kept as
// pictures in the artifacts folder and checked for drawn text.
#include "BasicWidget.h"
#include "FrontPanelTestUtil.h"
#include "Ticker.h"
#include "XvfbChild.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Pixels of the row that are near white (the text) in the image.
int textPixels(const QImage& image, const QRect& row)
{
    int n = 0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x <= row.right(); ++x) {
            if (qGray(image.pixel(x, y)) > 200)
                ++n;
        }
    }
    return n;
}

// Draws the screen and saves it as <name>.png; returns the text pixels of
// the ticker row.
int drawScreen(const QString& name)
{
    BasicWidget screen;
    screen.setObjectName(QStringLiteral("listScreen"));
    screen.setFixedSize(800, 480);
    screen.setAttribute(Qt::WA_StyledBackground);
    screen.setStyleSheet(QStringLiteral("BasicWidget{background:black;} QLabel{color:white;}"));
    const QString title = QStringLiteral("Storage");
    QLabel heading(title, &screen);
    heading.setGeometry(20, 10, 760, 40);
    QFont font = heading.font();
    font.setPixelSize(28);
    heading.setFont(font);
    QLabel row(&screen);
    row.setGeometry(70, 120, 660, 60);
    row.setStyleSheet(QStringLiteral("QLabel{background:rgb(154,154,154)};"));
    Ticker ticker(&screen);
    ticker.setGeometry(row.geometry());
    ticker.setFont(font);
    ticker.setText(QStringLiteral("01 - Goldberg Variations, BWV 988: Aria (Glenn Gould, 1981)"));
    ticker.stop();
    ticker.start();
    for (int i = 0; i < 20; ++i)
        ticker.timeoutchange();
    screen.show();
    processEventsUntil([&] { return screen.isVisible(); }, 10000);
    const QImage shot = screen.grab().toImage();
    shot.save(shotArtifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return textPixels(shot, ticker.geometry());
}

TEST(ScreenShots, ListRowWithTickerOffscreen)
{
    EXPECT_GT(drawScreen(QStringLiteral("list-row-ticker-offscreen")), 200);
}

// The child of ListRowWithTickerOnXvfb: draws on the X server it is given.
TEST(ScreenShots, DrawChild)
{
    const char* name = std::getenv("SHOT_CHILD_NAME");
    if (name == nullptr)
        GTEST_SKIP() << "only as the child of ListRowWithTickerOnXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    EXPECT_GT(drawScreen(QString::fromUtf8(name)), 200);
}

TEST(ScreenShots, ListRowWithTickerOnXvfb)
{
    // The child draws with SHOT_CHILD_NAME naming its picture.
    qputenv("SHOT_CHILD_NAME", "list-row-ticker-xvfb");
    expectShotsOnXvfb(QStringLiteral("ScreenShots.DrawChild"), QStringLiteral("SHOT_CHILD_MARKER"),
                      QStringLiteral("list-row-ticker-xvfb.png"), 60000);
    qunsetenv("SHOT_CHILD_NAME");
}

} // namespace
