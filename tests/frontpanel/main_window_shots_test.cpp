// sanitizer: no-thread the window's timers and key-server link run on the Qt event loop; the Xvfb run is a child process
// What a person sees of the main window: the home screen with its status
// icons over the board's drawn pictures, the message window in the four
// languages, the toast and the loading overlay; drawn offscreen and on a
// private Xvfb, kept as pictures in the artifacts folder and checked for
// drawn text and pictures.
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "Loading.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "MessageForm.h"
#include "ProgramState.h"
#include "StatusIcons.h"
#include "Translate.h"
#include "ScreenShotSupport.h"
#include "WindowStack.h"
#include "firstWin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Pixels of the area lighter than the grey level.
int pixelsAbove(const QImage& image, const QRect& area, int grey)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) > grey ? 1 : 0;
    return n;
}

int brightPixels(const QImage& image, const QRect& area)
{
    return pixelsAbove(image, area, 160);
}

QImage shoot(MainWindow* window, const QString& name)
{
    QCoreApplication::processEvents();
    const QImage shot = window->grab().toImage();
    shot.save(artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return shot;
}

void drawShots(const QString& suffix)
{
    MainWindowFixture fx;
    const QString tool = QFileInfo(QStringLiteral(FRONTPANEL_BINARY)).absolutePath() +
                         QStringLiteral("/make_board_images");
    ASSERT_EQ(QProcess::execute(tool, {QString::fromStdString(fx.board().path()),
                                       QStringLiteral(SONVERA_SOURCE_DIR "/platform/boardimages/labeltext")}),
              0);
    ASSERT_GT(loadLabelTable(), 40);
    fx.board().write("run/shm/eth0", "");
    fx.board().write("run/shm/usb", "");
    fx.board().write("run/shm/tf", "");
    settingVolume = 0;
    MainWindow* w = fx.window();
    w->resize(800, 480);
    currentScreen = getHomeScreen();
    w->changepixmap();
    ASSERT_TRUE(processEventsUntil([&] { return w->isVisible() && getHomeScreen()->isVisible(); }));
    const QImage home = shoot(w, QStringLiteral("main-home-") + suffix);
    EXPECT_EQ(home.size(), QSize(800, 480));
    // The link, USB, SD and mute icons are drawn pictures.
    for (StatusIconRow::Role role : {StatusIconRow::Link, StatusIconRow::Storage, StatusIconRow::Sd,
                                     StatusIconRow::Mute}) {
        const QRect at = getHomeScreen()->statusIcons->label(role)->geometry();
        EXPECT_GT(pixelsAbove(home, at, 30), 50) << role;
    }
    const char* const languages[] = {"zh", "en", "ja", "ko"};
    for (int language = 0; language < 4; ++language) {
        settingLanguage = language;
        ASSERT_EQ(showMessageWindow(translateText(QStringLiteral("错误"), QStringLiteral("Error")),
                                    translateText(QStringLiteral("播放失败：文件不存在"),
                                                  QStringLiteral("Play failed: the file does not exist")),
                                    5),
                  0);
        w->messageForm->onAutoHideTimer();
        const QImage shot = shoot(w, QStringLiteral("main-message-%1-").arg(QLatin1String(languages[language])) + suffix);
        EXPECT_GT(brightPixels(shot, QRect(50, 100, 700, 44)), 100) << languages[language];
        EXPECT_GT(brightPixels(shot, QRect(50, 160, 700, 100)), 300) << languages[language];
        w->keyToCommand(Qt::Key_Return); // OK closes it
        EXPECT_FALSE(w->messageForm->isVisible());
    }
    getLoading()->showOverlay();
    const QImage loading = shoot(w, QStringLiteral("main-loading-") + suffix);
    EXPECT_EQ(loading.size(), QSize(800, 480));
    EXPECT_GT(brightPixels(loading, QRect(368, 168, 64, 64)), 50); // the busy indicator
    WindowStack::instance()->hideWindow(getLoading());
    settingLanguage = 1;
    showToastMessage(translateText(QStringLiteral("加入收藏夹成功"), QStringLiteral("Added")), w);
    QCoreApplication::processEvents();
    const QImage toast = toastWindow()->grab().toImage();
    toast.save(artifactsDir() + QStringLiteral("/main-toast-") + suffix + QStringLiteral(".png"));
    EXPECT_GT(brightPixels(toast, QRect(0, 15, 600, 90)), 100);
    destroyToastWindow();
}

TEST(MainWindowShots, Offscreen)
{
    drawShots(QStringLiteral("offscreen"));
}

// The child of OnXvfb: draws on the X server it is given.
TEST(MainWindowShots, DrawChild)
{
    if (std::getenv("MAIN_SHOT_CHILD") == nullptr)
        GTEST_SKIP() << "only as the child of OnXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    drawShots(QStringLiteral("xvfb"));
}

TEST(MainWindowShots, OnXvfb)
{
    const XvfbChildRun run = runTestOnXvfb(QStringLiteral("MainWindowShots.DrawChild"),
                                           {{QStringLiteral("MAIN_SHOT_CHILD"), QStringLiteral("1")}});
    ASSERT_TRUE(run.ran) << run.output.constData();
    EXPECT_TRUE(run.exitedZero) << run.output.constData();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
    EXPECT_TRUE(QFile::exists(artifactsDir() + QStringLiteral("/main-message-ko-xvfb.png")));
}

} // namespace
