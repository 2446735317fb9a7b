// sanitizer: no-thread the stream player's output reaches the screen through a queued call
// The progress slider from a fixture track file (and without one), the
// volume overlay's steps, and the internet-radio list over a fixture folder
// with the inactive stream player's command and output handling.
#include "ColorSlider.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "KeyMessageFrame.h"
#include "MplayerForm.h"
#include "NewForm.h"
#include "RecordingCommandRunner.h"
#include "ScratchDir.h"
#include "WindowStack.h"
#include "volumnWin.h"

#include <QLabel>
#include <QSlider>

#include <QTransform>

#include <gtest/gtest.h>

namespace {

class NowPlayingWidgetsTest : public ::testing::Test {
protected:
    NowPlayingWidgetsTest() : env_("BOARD_ROOT", board_.path()) { board_.mkdirs("root/image"); }
    ScratchDir board_;
    ScopedEnv env_;
};

// Ten points along x 100..1000 step 100 (y fields 400 + i): y = field - 304.
std::string fixtureTrack()
{
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += std::to_string(100 + i * 100) + "\t7\t" + std::to_string(400 + i) + ".5\n";
    return text;
}

} // namespace

TEST_F(NowPlayingWidgetsTest, SliderFollowsTheFixtureTrack)
{
    board_.write("root/slider.txt", fixtureTrack());
    ColorSlider slider;
    ASSERT_EQ(slider.track.size(), 10);
    EXPECT_EQ(slider.track[0], QPoint(100, 96));
    EXPECT_EQ(slider.track[9], QPoint(1000, 105));
    EXPECT_EQ(slider.knobX, 81); // the first point, x - 19
    EXPECT_EQ(slider.knobY, 76);

    struct Case {
        int elapsed, total;
        int point;  // -1: the first point, at x - 20
        int filled; // expected filledWidth
    } cases[] = {
        {30, 100, 2, 230},  // floor(10 * 0.3) - 1 = point 2
        {100, 100, 9, 930}, // the end
        {5, 100, -1, 30},   // less than one point: the first point, the old fill 100 - 70
    };
    for (const Case& c : cases) {
        slider.setProgress(c.elapsed, c.total);
        const QPoint p = c.point < 0 ? slider.track[0] : slider.track[c.point];
        EXPECT_EQ(slider.knobX, p.x() - 20) << c.elapsed;
        EXPECT_EQ(slider.knobY, p.y() - 20) << c.elapsed;
        EXPECT_EQ(slider.filledWidth, c.filled) << c.elapsed;
        EXPECT_EQ(slider.total, c.total);
    }

    // Out of range changes nothing.
    slider.setProgress(30, 100);
    const int knob = slider.knobX;
    slider.setProgress(30, 20);
    slider.setProgress(-1, 10);
    EXPECT_EQ(slider.knobX, knob);
    EXPECT_EQ(slider.elapsed, 30);

    // Elapsed 0 moves the knob home and keeps the old time on the left.
    slider.setProgress(120, 300);
    slider.setProgress(0, 300);
    EXPECT_EQ(slider.knobX, 80);
    EXPECT_EQ(slider.elapsed, 120);
    EXPECT_EQ(slider.total, 300);
    slider.resetProgress();
    EXPECT_EQ(slider.elapsed, 0);
    EXPECT_EQ(slider.total, 0);
    EXPECT_EQ(slider.filledWidth, 0);
    // Painting a long elapsed time and the reset does not fail.
    slider.setProgress(3725, 4000);
    EXPECT_FALSE(slider.grab().isNull());
}

TEST_F(NowPlayingWidgetsTest, SliderWithoutATrackFileUsesAStraightTrack)
{
    for (const char* content : {static_cast<const char*>(nullptr), "", "\n"}) {
        if (content != nullptr)
            board_.write("root/slider.txt", content);
        ColorSlider slider;
        ASSERT_FALSE(slider.track.isEmpty());
        EXPECT_EQ(slider.track, ColorSlider::straightTrack());
        slider.setProgress(50, 100);
        slider.setProgress(100, 100);
        EXPECT_EQ(slider.knobX, slider.track.last().x() - 20);
        EXPECT_FALSE(slider.grab().isNull());
    }
    // The knob stays clear of the boxes the two times are written in, so
    // both stay readable wherever it stands.
    QTransform left, right;
    left.translate(18, 60);
    left.rotate(-24);
    right.translate(720, 30);
    right.rotate(24);
    const QRect leftTime = left.mapRect(QRect(0, 0, 80, 40));
    const QRect rightTime = right.mapRect(QRect(0, 0, 80, 40));
    for (const QPoint& p : ColorSlider::straightTrack()) {
        const QRect knob(p.x() - 20, p.y() - 20, 40, 40);
        EXPECT_FALSE(knob.intersects(leftTime)) << p.x();
        EXPECT_FALSE(knob.intersects(rightTime)) << p.x();
    }
}

TEST(ColorSliderText, TrackLinesAndTimes)
{
    // One field gives x and y from it; a field that is not a number reads 0.
    const QList<QPoint> points = ColorSlider::parseTrack("350\nabc\tdef\n12.9\t1\t310.7\r\n");
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0], QPoint(350, 46));
    EXPECT_EQ(points[1], QPoint(0, -304));
    EXPECT_EQ(points[2], QPoint(12, 6));
    // A line longer than 127 characters reads as pieces.
    EXPECT_EQ(ColorSlider::parseTrack(QByteArray(300, '1')).size(), 3);
    EXPECT_TRUE(ColorSlider::parseTrack(QByteArray()).isEmpty());

    struct Case {
        int seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {3725, "62:05"}, {-4, "00:00"}};
    for (const Case& c : cases)
        EXPECT_EQ(ColorSlider::timeText(c.seconds), QLatin1String(c.text)) << c.seconds;
}

namespace {

class RecordingVolumeWin : public volumnWin {
public:
    void sendVolume(int value) override { sent.push_back(value); }
    std::vector<int> sent;
};

} // namespace

TEST_F(NowPlayingWidgetsTest, VolumeStepsAreClampedAndRestartTheHideTimer)
{
    settingVolume = 98;
    RecordingVolumeWin win;
    EXPECT_EQ(win.label_5->text(), QStringLiteral("98"));
    struct Step {
        int step, volume;
    } steps[] = {{1, 99}, {1, 100}, {1, 100}, {-1, 99}, {-200, 0}, {-1, 0}, {5, 5}};
    for (const Step& s : steps) {
        win.onHideTimer();
        EXPECT_FALSE(win.hideTimerActive());
        win.changeVolume(s.step);
        EXPECT_EQ(settingVolume, s.volume);
        EXPECT_EQ(win.label_5->text(), QString::number(s.volume));
        EXPECT_EQ(win.horizontalSlider->value(), qMin(s.volume, 99));
        EXPECT_EQ(win.sent.back(), s.volume);
        EXPECT_TRUE(win.hideTimerActive());
    }
    EXPECT_EQ(win.sent.size(), 7u);

    WindowStack::instance()->showWindow(&win);
    EXPECT_TRUE(win.isVisible());
    EXPECT_TRUE(win.hideTimerActive());
    win.onHideTimer();
    EXPECT_FALSE(win.isVisible());
    settingVolume = 50;
}

TEST_F(NowPlayingWidgetsTest, RadioListNavigatesTheFixtureFolder)
{
    const std::string root = "media/ram/list/Internet Radio/";
    for (const char* name : {"Classic FM.m3u", "Jazz.m3u", "News.m3u", "Opera.m3u", "Pop.m3u", "Rock.m3u", "Swing.m3u"})
        board_.write(root + name, "http://radio.example/stream\n");
    board_.mkdirs(root + "Europe");
    board_.write(root + "Europe/Bayern.m3u", "http://radio.example/b\n");

    NewForm form;
    form.refreshList();
    ASSERT_EQ(form.entryNames.size(), 8);
    EXPECT_EQ(form.rowText(0), QStringLiteral("Europe")); // folders first
    EXPECT_EQ(form.rowText(1), QStringLiteral("Classic FM"));
    EXPECT_EQ(form.selectedIndex(), 0);

    // Up from the first wraps to the last and scrolls; down wraps back.
    form.moveCursor(-1);
    EXPECT_EQ(form.selectedIndex(), 7);
    EXPECT_EQ(form.topIndex(), 3);
    EXPECT_EQ(form.rowText(4), QStringLiteral("Swing"));
    form.moveCursor(+1);
    EXPECT_EQ(form.selectedIndex(), 0);
    EXPECT_EQ(form.topIndex(), 0);
    // Long jumps stop at the ends.
    form.moveCursor(+5);
    form.moveCursor(+5);
    EXPECT_EQ(form.selectedIndex(), 7);
    form.moveCursor(-50);
    EXPECT_EQ(form.selectedIndex(), 0);

    // Back at the top folder changes nothing; a folder entered comes back
    // to its row.
    form.popFolder();
    EXPECT_EQ(form.currentPath, NewForm::rootPath());
    form.pushFolder();
    EXPECT_EQ(form.currentPath, NewForm::rootPath() + QStringLiteral("Europe/"));
    EXPECT_EQ(form.rowText(0), QStringLiteral("Bayern"));
    form.popFolder();
    EXPECT_EQ(form.currentPath, NewForm::rootPath());
    EXPECT_EQ(form.selectedIndex(), 0);
    EXPECT_TRUE(form.rowStack.isEmpty());
    // A station is no folder: nothing is entered.
    form.moveCursor(+1);
    form.pushFolder();
    EXPECT_EQ(form.currentPath, NewForm::rootPath());
}

TEST_F(NowPlayingWidgetsTest, RadioListWithoutItsFolderIsEmptyAndStill)
{
    NewForm form;
    form.refreshList();
    EXPECT_TRUE(form.entryNames.isEmpty());
    form.moveCursor(+1);
    form.moveCursor(-1);
    EXPECT_EQ(form.selectedIndex(), 0);
    EXPECT_TRUE(form.rowText(0).isEmpty());
}

namespace {

class RecordingMplayerForm : public MplayerForm {
public:
    void sendKeyMessage(const QByteArray& message) override { messages.push_back(message); }
    std::vector<QByteArray> messages;
};

uint16_t messageType(const QByteArray& m) { return static_cast<uint16_t>(static_cast<uint8_t>(m[6]) | (static_cast<uint8_t>(m[7]) << 8)); }

} // namespace

TEST_F(NowPlayingWidgetsTest, StreamPlayerGetsAnArgumentVectorAndItsOutputIsRead)
{
    RecordingCommandRunner runner;
    RecordingCommandRunner::Reply reply;
    reply.output = "Playing http://x.\nAO: [alsa] 48000Hz 2ch s16le\nA:   0.5 (00.5) of 0.0 (unknown)  4.1% 0%\n"
                   "ICY Info: StreamTitle='x'; title: Artist - Song \n";
    runner.setReply(QStringLiteral("/home/mplayer"), reply);
    {
        RecordingMplayerForm form;
        const QString url = QStringLiteral("http://radio.example/live; rm -rf /");
        form.playUrl(url);
        ASSERT_FALSE(form.messages.empty());
        EXPECT_EQ(messageType(form.messages[0]), keymsg::kTypeRadio36);
        ASSERT_TRUE(processEventsUntil([&] { return !form.title.isEmpty(); }));
        const auto calls = runner.calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].program, QStringLiteral("/home/mplayer"));
        EXPECT_EQ(calls[0].arguments, (QStringList{QStringLiteral("-cache"), QStringLiteral("256"), url}));
        EXPECT_EQ(form.title, QStringLiteral("Artist - Song"));
        EXPECT_EQ(form.sampleRate, 48000);
        EXPECT_TRUE(form.streamPlaying);
        EXPECT_DOUBLE_EQ(form.positionSeconds, 0.5);
        // The rate message carries the rate; the first position sends type 20.
        ASSERT_EQ(form.messages.size(), 3u);
        EXPECT_EQ(messageType(form.messages[1]), keymsg::kTypeRadio36);
        EXPECT_EQ(form.messages[1].size(), 24);
        EXPECT_EQ(static_cast<uint8_t>(form.messages[1][20]) | (static_cast<uint8_t>(form.messages[1][21]) << 8), 48000);
        EXPECT_EQ(messageType(form.messages[2]), keymsg::kTypeRadio20);
    }
}

TEST_F(NowPlayingWidgetsTest, StreamPlayerSurvivesGarbageOutput)
{
    RecordingMplayerForm form;
    for (const char* line : {"", "A:", "A: nope (", "AO: Hz", "title:", "A:%", "\xff\xfe"})
        form.handleOutputLine(line);
    EXPECT_EQ(form.sampleRate, 0);
    EXPECT_TRUE(form.title.isEmpty());
}
