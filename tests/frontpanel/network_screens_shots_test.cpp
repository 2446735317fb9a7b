// sanitizer: no-thread the pictures are drawn by a child process on a private X server
// What a person sees of the network and Wi-Fi set-up: every screen drawn in
// English, Chinese and Korean on a private Xvfb (and once offscreen), kept
// as pictures in the artifacts folder and checked for drawn text.
#include "AddressForms.h"
#include "BoardRootTest.h"
#include "FrontPanelTestUtil.h"
#include "KeyboardDriver.h"
#include "NetworkForms.h"
#include "ScreenShotSupport.h"
#include "WIFIKeyboard.h"
#include "WifiForms.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// Pixels brighter than grey level 180: text and marks.
int brightPixels(const QImage& image)
{
    // The selected row's grey of 154 stays below the limit, so a highlight bar alone does not
    // count as drawn text, while white at 255 does.
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 180)
                ++n;
        }
    }
    return n;
}

// Simple icons of our own where the screens expect the board's pictures.
void drawIcons(const QString& imageDir)
{
    auto save = [&](const char* name, const std::function<void(QPainter&)>& draw) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        draw(painter);
        // The painter must finish with the image before it is saved.
        painter.end();
        image.save(imageDir + QLatin1Char('/') + QLatin1String(name), "PNG");
    };
    save("selected.png", [](QPainter& p) { p.drawPolyline(QPolygon({{5, 16}, {13, 25}, {27, 7}})); });
    save("arrow.png", [](QPainter& p) { p.drawPolyline(QPolygon({{10, 5}, {22, 16}, {10, 27}})); });
    save("wifiicon.png", [](QPainter& p) {
        // drawArc() takes sixteenths of a degree: the arcs start at 45 degrees and span 90, which
        // gives the upper quarter of a circle.
        p.drawArc(4, 8, 24, 24, 45 * 16, 90 * 16);
        p.drawArc(10, 14, 12, 12, 45 * 16, 90 * 16);
        p.drawPoint(16, 26);
    });
    save("settings.png", [](QPainter& p) {
        p.drawEllipse(8, 8, 16, 16);
        p.drawEllipse(13, 13, 6, 6);
    });
}

// make runs only when the loop reaches the shot, so globals it changes take effect from that
// picture on and the order of the shots matters.
struct Shot {
    const char* name;
    std::function<QWidget*()> make; // the screen, shown and filled
};

// Draws every screen in the language and saves <name>-<suffix>.png; each
// picture must hold drawn text.
void drawAllScreens(const QString& suffix)
{
    // Names come in quotes. The list includes an empty name and one of 32 characters, the longest
    // an SSID can be, which covers both ends of the width.
    wifiScanList = QStringList{QStringLiteral("\"Home\""), QStringLiteral("\"\""),
                               QStringLiteral("\"Cafe Libre 5G\""),
                               QStringLiteral("\"a-network-name-of-32-characters!\""),
                               QStringLiteral("\"Neighbour\""), QStringLiteral("\"Office\"")};
    currentSsid = QStringLiteral("Home");
    // The loopback interface exists without a network, so the address screen has something to
    // read; eth0 is put back at the end.
    wiredInterfaceName = QStringLiteral("lo");
    settingDhcp = 0;

    NetworkSettingForm menu;
    NetworkPreferForm prefer;
    confirmNetworkForm question;
    DHCPSelectForm dhcp;
    IPSettingForm address;
    WIFIListForm list;
    WIFIConnectedForm connected;
    WIFIKeyboard keyboard;
    // The lambdas capture the forms by reference, so the forms must be declared first and outlive
    // the array.
    const Shot shots[] = {
        {"network-menu", [&]() -> QWidget* { menu.moveSelection(1); menu.show(); return &menu; }},
        {"network-prefer", [&]() -> QWidget* { prefer.show(); return &prefer; }},
        {"network-restart", [&]() -> QWidget* {
             question.setPromptText();
             question.show();
             return &question;
         }},
        {"network-dhcp", [&]() -> QWidget* { dhcp.moveSelection(1); dhcp.show(); return &dhcp; }},
        {"network-address", [&]() -> QWidget* {
             (void)address.loadCurrentAddress();
             address.lineEdit_3->setText(QStringLiteral("127.000.000.254"));
             address.show();
             for (int i = 0; i < 5; ++i)
                 address.cursorRight();
             return &address;
         }},
        {"wifi-list", [&]() -> QWidget* {
             list.fillNetworkList();
             list.show();
             list.moveSelection(1);
             return &list;
         }},
        {"wifi-connected", [&]() -> QWidget* {
             lastConnectSsid = QStringLiteral("Home");
             connected.showLastConnected();
             connected.show();
             return &connected;
         }},
        {"wifi-keyboard", [&]() -> QWidget* {
             // Set only now, after the list and the connected screen have used "Home".
             currentSsid = QStringLiteral("\"Cafe Libre 5G\"");
             keyboard.show();
             typeOnKeyboard(keyboard, QStringLiteral("Sunny day"));
             moveHighlightTo(keyboard, 29);
             return &keyboard;
         }},
        {"wifi-keyboard-symbols", [&]() -> QWidget* {
             keyboard.show();
             typeOnKeyboard(keyboard, QStringLiteral("p@ss"));
             pressKeyAt(keyboard, 0);
             moveHighlightTo(keyboard, 35);
             return &keyboard;
         }},
    };
    for (const Shot& shot : shots) {
        QWidget* screen = shot.make();
        ASSERT_TRUE(processEventsUntil([&] { return screen->isVisible(); }, 10000)) << shot.name;
        // Handles what showing the window has queued, such as layout and painting, before the
        // picture is taken.
        QCoreApplication::processEvents();
        const QImage image = screen->grab().toImage();
        const QString file = artifactsDir() + QLatin1Char('/') + QLatin1String(shot.name) +
                             QLatin1Char('-') + suffix + QStringLiteral(".png");
        EXPECT_TRUE(image.save(file)) << file.toStdString();
        // A saved file proves little, since an empty screen saves just as well; the bright pixels
        // show that something was drawn.
        EXPECT_GT(brightPixels(image), 400) << shot.name;
        screen->hide();
    }
    wiredInterfaceName = QStringLiteral("eth0");
}

class NetworkScreenShots : public BoardRootTest {
protected:
    // The base class is constructed first, so the board root is there to draw into.
    NetworkScreenShots() { drawIcons(boardFile("root/image")); }
};

TEST_F(NetworkScreenShots, Offscreen)
{
    dir_.write("run/shm/wlan0", "");
    settingLanguage = 1;
    // The suffix keeps these files apart from the "en" pictures of the Xvfb run, which go to the
    // same folder.
    drawAllScreens(QStringLiteral("en-offscreen"));
}

// The child of OnXvfb: draws on the X server it is given, in the board root
// and language the parent names.
TEST(NetworkScreenShotsChild, Draw)
{
    const char* language = std::getenv("SHOT_LANGUAGE");
    // In an ordinary run of all tests the variables are missing and this test skips itself.
    if (std::getenv("NETWORK_SHOT_CHILD") == nullptr || language == nullptr)
        GTEST_SKIP() << "only as the child of NetworkScreenShots.OnXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // This is a plain TEST without the fixture, because the child works in the parent's board
    // root, so the global values are reset by hand.
    BoardRootTest::resetProgramValues();
    settingLanguage = std::atoi(language);
    drawAllScreens(QString::fromUtf8(std::getenv("SHOT_SUFFIX")));
}

TEST_F(NetworkScreenShots, OnXvfb)
{
    dir_.write("run/shm/wlan0", "");
    const struct {
        const char* language;
        const char* suffix;
    } runs[] = {{"1", "en"}, {"0", "zh"}, {"3", "ko"}};
    for (const auto& r : runs) {
        // The platform plugin is fixed when the application starts, so drawing through X needs a
        // new process, given its settings by environment.
        const XvfbChildRun run = runTestOnXvfb(
            QStringLiteral("NetworkScreenShotsChild.Draw"),
            {{QStringLiteral("NETWORK_SHOT_CHILD"), QStringLiteral("1")},
             {QStringLiteral("SHOT_LANGUAGE"), QLatin1String(r.language)},
             {QStringLiteral("SHOT_SUFFIX"), QLatin1String(r.suffix)}});
        ASSERT_TRUE(run.ran) << run.output.constData();
        EXPECT_TRUE(run.exitedZero) << run.output.constData();
        // A skipped test also exits with zero, so this line is needed to prove that the child ran
        // its drawing.
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
        // One picture per language is enough to show that the suffix reached the child.
        EXPECT_TRUE(QFile::exists(artifactsDir() + QStringLiteral("/wifi-list-") +
                                  QLatin1String(r.suffix) + QStringLiteral(".png")));
    }
}

} // namespace
