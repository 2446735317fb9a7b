// sanitizer: no-thread the pictures are drawn by a child process on a private X server
// What a person sees of the foundation: a full screen with a ticker over a
// selected list row, drawn on the offscreen platform and on Xvfb, kept as
// pictures in the artifacts folder and checked for drawn text.
#include "BasicWidget.h"
#include "FrontPanelTestUtil.h"
#include "Ticker.h"
#include "XvfbDisplay.h"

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

QString artifactsDir()
{
    const char* dir = std::getenv("SONVERA_ARTIFACTS_DIR");
    const QString path = dir != nullptr && *dir != '\0'
                             ? QString::fromUtf8(dir)
                             : QStringLiteral(SONVERA_BUILD_DIR "/artifacts");
    QDir().mkpath(path);
    return path;
}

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
    shot.save(artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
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
    XvfbDisplay x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SHOT_CHILD_NAME"), QStringLiteral("list-row-ticker-xvfb"));
    env.remove(QStringLiteral("XAUTHORITY"));
    // Qt's X11 and D-Bus libraries keep allocations to the end; this child
    // only draws, the leak checks run in the offscreen tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ScreenShots.DrawChild")});
    ASSERT_TRUE(child.waitForStarted(20000));
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.constData();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
    EXPECT_TRUE(QFile::exists(artifactsDir() + QStringLiteral("/list-row-ticker-xvfb.png")));
}

} // namespace
