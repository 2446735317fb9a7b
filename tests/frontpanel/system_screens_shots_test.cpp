// sanitizer: no-thread the screens' timers run on the Qt event loop; the Xvfb run is a child process
// What a person sees of the system screens: the information screen, the
// mode and notice pop-ups and the service status screen with its question,
// over the board's drawn pictures, offscreen and on a private Xvfb, kept as
// pictures in the artifacts folder and checked for drawn text and pictures.
#include "AboutForm.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "NoticePopups.h"
#include "ScratchDir.h"
#include "ServiceForm.h"
#include "Translate.h"
#include "ScreenShotSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Pixels of the area that differ from the colour of its first pixel: a
// text or a picture drawn there.
int drawnPixels(const QImage& image, const QRect& box)
{
    const QRect area = box.intersected(image.rect());
    const QRgb ground = image.pixel(area.topLeft());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) != ground ? 1 : 0;
    return n;
}

QImage shoot(QWidget* screen, const QString& name, const QString& suffix)
{
    screen->show();
    processEventsUntil([&] { return screen->isVisible(); }, 10000);
    const QImage shot = screen->grab().toImage();
    shot.save(artifactsDir() + QStringLiteral("/system-") + name + QLatin1Char('-') + suffix +
              QStringLiteral(".png"));
    return shot;
}

// Text of the label drawn whole: no wider than its box.
void expectFits(const QLabel* label)
{
    const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
    EXPECT_LE(needed, label->width()) << label->objectName().toStdString() << ": "
                                      << label->text().toStdString();
}

void drawShots(const QString& suffix)
{
    ScratchDir board;
    ScopedEnv boardEnv("BOARD_ROOT", board.path());
    const QString tool = QFileInfo(QStringLiteral(FRONTPANEL_BINARY)).absolutePath() +
                         QStringLiteral("/make_board_images");
    // The drawing tool keeps Qt's screen objects to its end, which the
    // sanitizer build's leak check would report as its failure.
    QProcess drawer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    drawer.setProcessEnvironment(env);
    drawer.start(tool, {QString::fromStdString(board.path()),
                        QStringLiteral(SONVERA_SOURCE_DIR "/platform/boardimages/labeltext")});
    ASSERT_TRUE(drawer.waitForFinished(60000));
    ASSERT_EQ(drawer.exitCode(), 0) << drawer.readAllStandardError().constData();
    ASSERT_GT(loadLabelTable(), 40);
    board.write("proc/cpuinfo", "processor\t: 0\nHardware\t: Z1\nSerial\t\t: 00000000a1b2c3d4e5f60718\n");
    board.write("work/version", "Z1-2.4.17-20270104\n");

    // The information screen in the four languages.
    AboutForm about;
    const char* languages[] = {"zh", "en", "ja", "ko"};
    for (int language = 0; language < 4; ++language) {
        settingLanguage = language;
        about.hide();
        const QImage shot = shoot(&about, QStringLiteral("about-") + QLatin1String(languages[language]), suffix);
        for (const QLabel* label : {about.label_41, about.label, about.label2, about.label3, about.pixlabel,
                                    about.pixlabel_2, about.pixlabel_3}) {
            expectFits(label);
            EXPECT_GT(drawnPixels(shot, label->geometry()), 50) << label->objectName().toStdString();
        }
    }

    // The pop-ups, each over its own picture.
    DigSelect dig;
    DLANFORM dlna;
    BTFORM bt;
    NOSCREENFORM noScreen;
    IMAGEFORM image;
    HELPFORM help;
    RestartupnpServer notice;
    image.imagePaths = QStringList {QString::fromStdString(board.file("root/image/BT-c.png"))};
    image.showNextImage();
    help.showHelpPage(2);
    bt.titleLabel->setText(QStringLiteral("BT"));
    const std::pair<QWidget*, const char*> popups[] = {
        {&dig, "digselect"}, {&dlna, "dlna"},   {&bt, "bt"},           {&noScreen, "noscreen"},
        {&image, "image"},   {&help, "help"},   {&notice, "restartupnp"}};
    for (const auto& [popup, name] : popups) {
        const QImage shot = shoot(popup, QLatin1String(name), suffix);
        EXPECT_EQ(shot.size(), QSize(320, 240)) << name;
        EXPECT_GT(drawnPixels(shot, QRect(0, 0, 320, 200)), 200) << name;
        popup->hide();
    }
    for (int input = 1; input < 3; ++input) {
        dig.setOutputPicture(input);
        shoot(&dig, QStringLiteral("digselect-%1").arg(input), suffix);
    }

    // The service status screen and its question, Chinese and English.
    ServiceForm service;
    ConfirmServiceForm confirm;
    for (int language : {0, 1}) {
        settingLanguage = language;
        service.hide();
        service.playerState = 1;
        service.mediaState = 2;
        service.renderState = 0;
        service.moveSelection(language == 0 ? 0 : 1);
        const QImage shot = shoot(&service, QStringLiteral("service-") + QLatin1String(languages[language]),
                                  suffix);
        for (const QLabel* label : service.rows) {
            expectFits(label);
            EXPECT_GT(drawnPixels(shot, label->geometry()), 50) << label->objectName().toStdString();
        }
        for (const QLabel* label : {service.lblTitle, service.lblSonveraStatus, service.lblMediaServiceStatus,
                                    service.lblMediaRenderStatus})
            expectFits(label);
        confirm.hide();
        confirm.setServiceIndex(3);
        confirm.setPromptText();
        shoot(&confirm, QStringLiteral("service-confirm-") + QLatin1String(languages[language]), suffix);
    }
    settingLanguage = 0;
}

TEST(SystemScreensShots, Offscreen)
{
    drawShots(QStringLiteral("offscreen"));
}

// The child of OnXvfb: draws on the X server it is given.
TEST(SystemScreensShots, DrawChild)
{
    if (std::getenv("SYSTEM_SHOT_CHILD") == nullptr)
        GTEST_SKIP() << "only as the child of OnXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    drawShots(QStringLiteral("xvfb"));
}

TEST(SystemScreensShots, OnXvfb)
{
    expectShotsOnXvfb(QStringLiteral("SystemScreensShots.DrawChild"), QStringLiteral("SYSTEM_SHOT_CHILD"),
                      QStringLiteral("system-service-en-xvfb.png"));
}

} // namespace
