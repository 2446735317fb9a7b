// sanitizer: no-thread the pictures are drawn by a child process on a private X server
// What a person sees of the now-playing side: the now-playing screen with
// its progress bar on a fixture track, the volume overlay and the radio
// list, drawn on Xvfb and kept as pictures in the artifacts folder.
#include "ColorSlider.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "NewForm.h"
#include "PlayForm.h"
#include "ScratchDir.h"
#include "ScreenShotSupport.h"
#include "volumnWin.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Bright pixels (text and pictures) inside a rectangle.
int brightPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) > 150 ? 1 : 0;
    return n;
}

// The board's pictures and slider track, drawn here as simple stand-ins.
void writeBoardFixtures(const ScratchDir& board)
{
    board.mkdirs("root/image");
    auto picture = [&](const char* name, int w, int h, const std::function<void(QPainter&)>& draw) {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
        p.end();
        image.save(QString::fromStdString(board.file(std::string("root/image/") + name)));
    };
    picture("point.png", 40, 40, [](QPainter& p) {
        p.setBrush(Qt::white);
        p.drawEllipse(4, 4, 32, 32);
    });
    picture("playslider.png", 660, 56, [](QPainter& p) { p.fillRect(0, 24, 660, 8, QColor(80, 180, 255)); });
    picture("pause.png", 75, 75, [](QPainter& p) {
        p.fillRect(20, 15, 12, 45, Qt::white);
        p.fillRect(43, 15, 12, 45, Qt::white);
    });
    picture("loopall.png", 56, 56, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 4));
        p.drawEllipse(10, 10, 36, 36);
    });
    picture("voiceicon.png", 85, 85, [](QPainter& p) {
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygon({QPoint(15, 30), QPoint(35, 30), QPoint(60, 10), QPoint(60, 75), QPoint(35, 55), QPoint(15, 55)}));
    });
    std::string track;
    for (int x = 70; x <= 730; x += 5) {
        const double y = 62 - 22 * std::sin(M_PI * (x - 70) / 660.0);
        track += std::to_string(x) + "\t" + std::to_string(y + 304) + "\n";
    }
    board.write("root/slider.txt", track);
    const std::string radio = "media/ram/list/Internet Radio/";
    for (const char* name : {"BBC Radio 3.m3u", "Classic FM.m3u", "France Musique.m3u", "NHK FM 音楽.m3u",
                             "Radio Swiss Classic.m3u", "WQXR New York.m3u"})
        board.write(radio + name, "http://radio.example/stream\n");
    board.mkdirs(radio + "Europe");
}

// The screen with a format and a position of its own.
class ShotPlayForm : public PlayForm {
public:
    void rateLabel(char* buffer, int size) override { std::snprintf(buffer, static_cast<size_t>(size), "24/96.0 KHZ"); }
    int position() override { return 83; }
};

QImage save(QWidget& screen, const QString& name)
{
    screen.show();
    processEventsUntil([&] { return screen.isVisible(); }, 10000);
    QCoreApplication::processEvents();
    const QImage shot = screen.grab().toImage();
    shot.save(artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return shot;
}

} // namespace

// The child of NowPlayingScreensOnXvfb: draws on the X server it is given.
TEST(NowPlayingShots, DrawChild)
{
    if (std::getenv("NOW_PLAYING_SHOT_CHILD") == nullptr)
        GTEST_SKIP() << "only as the child of NowPlayingScreensOnXvfb";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ScratchDir board;
    ScopedEnv env("BOARD_ROOT", board.path());
    writeBoardFixtures(board);

    ShotPlayForm play;
    ListData d;
    d.url = QStringLiteral("/storage/USB1/Bach/01 Aria.flac");
    d.id = QStringLiteral("0123456789abcdef0123456789abcdef");
    d.title = QStringLiteral("Goldberg Variations, BWV 988: Aria");
    d.artist = QStringLiteral("Glenn Gould 古尔德");
    play.setPlaylist({d}, 0);
    play.nowPlaying()->duration = 245;
    play.reinitplayform();
    play.playTimer->stop();
    const QImage shot = save(play, QStringLiteral("now-playing-xvfb"));
    EXPECT_GT(brightPixels(shot, QRect(40, 100, 720, 130)), 300); // title and artist
    EXPECT_GT(brightPixels(shot, QRect(174, 236, 450, 46)), 100); // format
    EXPECT_GT(brightPixels(shot, QRect(0, 276, 800, 120)), 300);  // bar, knob and times

    settingVolume = 35;
    volumnWin volume;
    const QImage volumeShot = save(volume, QStringLiteral("volume-overlay-xvfb"));
    EXPECT_GT(brightPixels(volumeShot, QRect(428, 178, 131, 50)), 100);
    EXPECT_GT(brightPixels(volumeShot, QRect(222, 279, 335, 22)), 50);

    NewForm radio;
    radio.moveCursor(+1);
    radio.refreshList();
    radio.moveCursor(+1);
    const QImage radioShot = save(radio, QStringLiteral("radio-list-xvfb"));
    EXPECT_GT(brightPixels(radioShot, QRect(110, 96, 660, 310)), 500);
}

TEST(NowPlayingShots, NowPlayingScreensOnXvfb)
{
    const XvfbChildRun run = runTestOnXvfb(QStringLiteral("NowPlayingShots.DrawChild"),
                                           {{QStringLiteral("NOW_PLAYING_SHOT_CHILD"), QStringLiteral("1")}});
    ASSERT_TRUE(run.ran) << run.output.constData();
    EXPECT_TRUE(run.exitedZero) << run.output.constData();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
    for (const char* name : {"now-playing-xvfb", "volume-overlay-xvfb", "radio-list-xvfb"})
        EXPECT_TRUE(QFile::exists(artifactsDir() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")))
            << name;
}
