// sanitizer: no-thread the pictures are drawn by a child process on a private X server
// What a person sees of the settings menu, the brightness and digital-input
// pop-ups, the firmware prompt and the questions: each drawn on Xvfb over
// stand-in board pictures and kept in the artifacts folder, and checked for
// drawn text.
#include "BacklightPopups.h"
#include "ConfirmDialogs.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "Settings.h"
#include "SettingsBoard.h"
#include "Ticker.h"
#include "ScreenShotSupport.h"
#include "updateWin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// Pictures of our own in place of the board's: a dark fill with a frame and
// the picture's name, so a screenshot shows which one is behind a screen.
void drawBoardPicture(const SettingsBoard& board, const char* name, QSize size, QColor fill)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(fill);
    QPainter painter(&image);
    // The frame, the name and the fills are all darker than the limit of 200 in textPixels(), so a
    // background picture can never be counted as text.
    painter.setPen(QColor(90, 90, 90));
    // The outline drawn by drawRect is one pixel wider and higher than the size it is given, so
    // subtracting 5 leaves a margin of two pixels on all four sides.
    painter.drawRect(2, 2, size.width() - 5, size.height() - 5);
    QFont font;
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(QRect(8, size.height() - 26, size.width() - 16, 20), Qt::AlignRight,
                     QString::fromUtf8(name));
    // The painter has to let go of the image before it is saved.
    painter.end();
    const std::string path = board.file(std::string("/root/image/") + name);
    // QImage::save() does not create folders, and some names could be the first file in theirs.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    // A failed assertion leaves only this helper. The test is marked as failed, but the caller
    // goes on with the next picture.
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

void drawBoardPictures(const SettingsBoard& board)
{
    const QSize full(800, 480);
    const QSize popup(320, 240);
    drawBoardPicture(board, "black.png", full, QColor(0, 0, 0));
    drawBoardPicture(board, "update.jpg", full, QColor(20, 30, 60));
    drawBoardPicture(board, "updateok.png", full, QColor(20, 50, 20));
    drawBoardPicture(board, "updatecancle.png", full, QColor(60, 20, 20));
    drawBoardPicture(board, "busy.png", full, QColor(40, 40, 40));
    // The upper-case endings matter, since file names on the board are case-sensitive.
    for (const char* name : {"18.png", "20.png", "21.png", "22.png", "coax_1-1.PNG", "coax_1-2.PNG",
                             "coax_2-1.PNG", "coax_2-2.PNG", "optical_1-1.PNG", "optical_1-2.PNG"})
        drawBoardPicture(board, name, popup, QColor(30, 30, 50));
    QImage icon(52, 52, QImage::Format_ARGB32);
    icon.fill(QColor(154, 154, 154));
    ASSERT_TRUE(icon.save(QString::fromStdString(board.file("/root/image/settings.png"))));
}

// Near-white pixels (text) inside a rectangle.
int textPixels(const QImage& image, const QRect& area)
{
    // The area is cut to the image first, because QImage::pixel() must not be asked for a point
    // outside it. An area wholly outside becomes empty, the loops do not run and the result is 0.
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) > 200)
                ++n;
    return n;
}

// Shows the screen, saves it as <name>.png and returns the picture.
QImage shoot(QWidget* screen, const QString& name)
{
    // The widget is shown and given time to handle its pending events before it is grabbed, so
    // layout and texts are up to date. It stays visible afterwards; hiding it is left to the
    // caller. The result of save() is not checked here, which is why the parent test looks for the
    // files.
    screen->show();
    processEventsUntil([&] { return screen->isVisible(); }, 10000);
    QCoreApplication::processEvents();
    const QImage shot = screen->grab().toImage();
    shot.save(artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return shot;
}

// The child of ScreensOnXvfb.
TEST(SettingsShots, DrawChild)
{
    // In a normal run there is no private X server, so the test skips itself unless the parent has
    // set the variable.
    if (std::getenv("SETTINGS_SHOTS_CHILD") == nullptr)
        GTEST_SKIP() << "only as the child of SettingsShots.ScreensOnXvfb";
    // On another platform plugin the pictures would not come from the X server this test is meant
    // to use.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Label table, pictures and settings file all have to exist before the Settings object is
    // built, since it loads them from the board.
    SettingsBoard board;
    board.writeLabelTable();
    drawBoardPictures(board);
    board.write("/root/zelk/setting.conf", "autoplay 1\nlight 3\nplaymode 1\nautobacklight 2\n");

    Settings settings;
    QImage shot = shoot(&settings, QStringLiteral("settings-zh"));
    // Label geometry is used directly as an area of the picture. 100 bright pixels are enough to
    // tell drawn text from an empty label without depending on the exact font.
    for (int i = 0; i < 5; ++i)
        EXPECT_GT(textPixels(shot, settings.rowNameLabels[i]->geometry()), 100) << i;
    EXPECT_GT(textPixels(shot, settings.titleLabel->geometry()), 100);
    for (int i = 0; i < 5; ++i)
        settings.moveCursor(1);
    settings.changeValue(1); // English
    shot = shoot(&settings, QStringLiteral("settings-en-language-row"));
    EXPECT_GT(textPixels(shot, settings.rowValueLabels[4]->geometry()), 100);
    // From row 5, nine steps reach row 14, the last one, with rows 10 to 14 in the window.
    for (int i = 0; i < 9; ++i)
        settings.moveCursor(1);
    shot = shoot(&settings, QStringLiteral("settings-en-last-rows"));
    EXPECT_GT(textPixels(shot, settings.rowNameLabels[4]->geometry()), 100);
    settings.moveCursor(-3);
    settings.moveCursor(-1);
    settings.moveCursor(-1);
    settings.moveCursor(-1);
    settings.changeValue(1);
    // Assigning the variable does not redraw anything; refreshLabels() puts the new language on
    // the labels.
    settingLanguage = 2;
    settings.refreshLabels();
    shoot(&settings, QStringLiteral("settings-ja"));
    settingLanguage = 3;
    settings.refreshLabels();
    shoot(&settings, QStringLiteral("settings-ko"));
    settings.hide();

    settingLanguage = 1;
    BackLight backlight;
    // An empty sender, so the level change is drawn but its bytes go nowhere.
    backlight.setSender([](const QByteArray&) {});
    backlight.changeLevel(1);
    shot = shoot(&backlight, QStringLiteral("backlight-level-2"));
    EXPECT_EQ(shot.size(), QSize(320, 240));
    backlight.hide();
    DigInput input;
    input.showInput(false, 2);
    shoot(&input, QStringLiteral("digital-input-optical"));
    input.hide();

    updateWin prompt;
    // One prompt serves all three languages: it is hidden while the language changes and shown
    // again before its texts are checked.
    for (int language : {0, 1, 3}) {
        settingLanguage = language;
        prompt.show();
        prompt.setFirmwareName(QStringLiteral("V2.1.7"));
        shot = shoot(&prompt, QStringLiteral("firmware-prompt-%1").arg(language));
        EXPECT_GT(textPixels(shot, prompt.label->geometry()), 100);
        EXPECT_GT(textPixels(shot, prompt.label_2->geometry()), 100);
        prompt.hide();
    }
    settingLanguage = 1;
    prompt.show();
    prompt.setFirmwareName(QStringLiteral("Z1_V2.1.7-2027-01-04-release-candidate-7"));
    // Steps the ticker by hand, so the picture shows the long name after 30 steps without waiting
    // for a timer.
    for (int i = 0; i < 30; ++i)
        prompt.ticker->timeoutchange();
    shot = shoot(&prompt, QStringLiteral("firmware-prompt-long-version"));
    EXPECT_GT(textPixels(shot, prompt.label->geometry()), 100);
    prompt.hide();

    // Gives four unrelated dialog classes one common shape for the loop. The pointers and the
    // closures refer to the dialogs declared below it and own nothing, so those must live as long
    // as the table.
    struct Dialog {
        QWidget* widget;
        std::function<void()> toggle;
        QLabel* label;
        const char* name;
    };
    confirmForm format;
    FancySettingForm reset;
    ClDbForm clearDb;
    DiskUpdateForm newDisk;
    const Dialog dialogs[] = {
        {&format, [&] { format.toggleConfirm(); }, format.label, "question-format"},
        {&reset, [&] { reset.toggleConfirm(); }, reset.label, "question-factory-reset"},
        {&clearDb, [&] { clearDb.toggleConfirm(); }, clearDb.label, "question-clear-database"},
        {&newDisk, [&] { newDisk.toggleConfirm(); }, newDisk.label, "question-new-disk"}};
    // Counts up once per dialog, so the four questions appear in languages 0, 1, 2 and 3 in turn.
    int language = 0;
    for (const Dialog& d : dialogs) {
        settingLanguage = language++;
        shot = shoot(d.widget, QString::fromUtf8(d.name) + QStringLiteral("-ok"));
        EXPECT_GT(textPixels(shot, d.label->geometry()), 100) << d.name;
        // The first picture shows the choice a new dialog starts with, the second the other choice
        // after one toggle.
        d.toggle();
        shoot(d.widget, QString::fromUtf8(d.name) + QStringLiteral("-cancel"));
        d.widget->hide();
    }
    settingLanguage = 1;
    BusyForm busy;
    shot = shoot(&busy, QStringLiteral("busy"));
    EXPECT_GT(textPixels(shot, busy.label->geometry()), 30);
}

// Runs DrawChild in a child process and judges it from outside. The name passed on must match that
// test exactly, and the variable is the one it checks before drawing.
TEST(SettingsShots, ScreensOnXvfb)
{
    const XvfbChildRun run = runTestOnXvfb(QStringLiteral("SettingsShots.DrawChild"),
                                           {{QStringLiteral("SETTINGS_SHOTS_CHILD"), QStringLiteral("1")}});
    ASSERT_TRUE(run.ran) << run.output.constData();
    EXPECT_TRUE(run.exitedZero) << run.output.constData();
    // A zero exit code is not enough: a skipped test, or a filter that matches none, also exits
    // with zero. Only this line proves that the child really drew and passed.
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
    for (const char* name : {"settings-zh", "settings-en-last-rows", "backlight-level-2",
                             "firmware-prompt-1", "question-format-ok", "busy"})
        EXPECT_TRUE(QFile::exists(artifactsDir() + QLatin1Char('/') + QLatin1String(name) +
                                  QStringLiteral(".png")))
            << name;
}

} // namespace
