// sanitizer: no-thread the real front panel (Qt, not built for the thread sanitizer) is the program under test
// The player as a person uses it: the real front panel on Xvfb, driven by
// key messages over TCP, playing through the real service into the FPGA
// board stand-in, all on one scratch board root. What the stand-in captured
// is compared with the files bit for bit; the screens are checked in
// screenshots of the X display.
#include "AudioFixtures.h"
#include "PanelRig.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace panelkeys;
using fixtures::PcmSpec;

constexpr uint32_t kSeekForward = 78;
constexpr uint32_t kSeekEnd = 110;
constexpr uint32_t kPlayMode = 79;
constexpr uint32_t kHome = 77;
constexpr uint32_t kStop = 83;
constexpr int kTransfer44k = 7056;  // one write to the board at 44100 Hz

// Where the generated files lie on "usb1": a leading parenthesis sorts the
// folder before every name of the sample library.
constexpr const char* kFolder = "(Person)";
constexpr int kFolderRow = 0;

// Pixels of a region that stand out from a dark background (text drawn).
int brightPixels(const QImage& image, const QRect& box)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += qGray(image.pixel(x, y)) > 160;
    return n;
}

int differingPixels(const QImage& a, const QImage& b, const QRect& box)
{
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The files the service was asked to play, in order (its "will play" lines).
std::vector<std::string> playedFiles(PanelRig& rig)
{
    std::vector<std::string> files;
    const std::string out = rig.service.output();
    const std::string marker = "debug:will play music file:";
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
        const size_t from = at + marker.size();
        files.push_back(out.substr(from, out.find_first_of("\r\n", from) - from));
    }
    return files;
}

// Waits until the service was asked to play `count` files; the last one.
std::string waitPlayed(PanelRig& rig, size_t count)
{
    std::vector<std::string> files;
    PanelRig::waitUntil([&] {
        files = playedFiles(rig);
        return files.size() >= count;
    });
    return files.size() >= count ? files[count - 1] : std::string("(nothing played)");
}

// The bytes the board played for the n-th play (0-based): from the n-th
// devSetPlay to the stop or quit that ended it, or to the capture's end.
std::string playedStretch(const KorvelRecord& record, size_t n)
{
    const std::string capture = record.capture();
    long long from = -1;
    size_t plays = 0;
    for (const KorvelCall& call : record.calls()) {
        if (call.name == "devSetPlay" && from < 0 && plays++ == n)
            from = call.num("at");
        else if (from >= 0 && (call.name == "devQuitWrite" || call.name == "devStopPlay"))
            return capture.substr(static_cast<size_t>(from),
                                  static_cast<size_t>(std::max(0LL, call.num("at") - from)));
    }
    return from < 0 ? std::string() : capture.substr(static_cast<size_t>(std::min<long long>(from, capture.size())));
}

// Waits until the n-th play ended (a stop or quit after its devSetPlay).
bool waitStretchEnded(const KorvelRecord& record, size_t n, int timeoutMs = 60000)
{
    return record.waitFor(
        [n](const std::vector<KorvelCall>& calls) {
            size_t plays = 0;
            bool inside = false;
            for (const KorvelCall& call : calls) {
                if (call.name == "devSetPlay" && !inside && plays++ == n)
                    inside = true;
                else if (inside && (call.name == "devQuitWrite" || call.name == "devStopPlay"))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

// Home menu -> storage -> "usb1" -> the test folder; then `down` rows.
void openTestFolder(PanelRig& rig, int down = 0)
{
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();  // the storage browser at "/storage"
    ASSERT_TRUE(rig.waitLine("now print all dirs")) << rig.describe();
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();  // the USB stick
    ASSERT_TRUE(rig.waitLine("list dir : \"/storage/usb1\"")) << rig.describe();
    for (int i = 0; i < kFolderRow; ++i)
        ASSERT_TRUE(rig.keys({kDown})) << rig.describe();
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();
    ASSERT_TRUE(rig.waitLine(std::string("list dir : \"/storage/usb1/") + kFolder + "\"")) << rig.describe();
    for (int i = 0; i < down; ++i)
        ASSERT_TRUE(rig.keys({kDown})) << rig.describe();
    rig.settle(300, 10000);
}

// Where a frame of the pattern lies in the file (its first match), or -1.
int64_t locateFrame(const PcmSpec& spec, int32_t left, int32_t right, int64_t from = 0)
{
    const int shift = 32 - spec.bits;
    for (int64_t f = from; f < spec.frames; ++f)
        if (fixtures::patternSample(f, 0, spec.bits) * (1 << shift) == left &&
            fixtures::patternSample(f, 1, spec.bits) * (1 << shift) == right)
            return f;
    return -1;
}

struct Segment {
    int64_t first = 0;  // frame of the file
    int64_t frames = 0;
};

// The capture of a 32-bit stereo play cut into runs of consecutive file
// frames; -1 as first for frames that are not in the file.
std::vector<Segment> segments(const std::vector<int32_t>& samples, const PcmSpec& spec)
{
    std::vector<Segment> out;
    const int shift = 32 - spec.bits;
    int64_t next = -1;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        const bool continues = next >= 0 && next < spec.frames &&
                               fixtures::patternSample(next, 0, spec.bits) * (1 << shift) == samples[i] &&
                               fixtures::patternSample(next, 1, spec.bits) * (1 << shift) == samples[i + 1];
        if (continues) {
            ++out.back().frames;
            ++next;
            continue;
        }
        const int64_t at = locateFrame(spec, samples[i], samples[i + 1]);
        out.push_back({at, 1});
        next = at < 0 ? -1 : at + 1;
    }
    return out;
}

// --- home menu -> storage -> a folder -> OK on a track ------------------------

TEST(PersonPlayback, TrackFromTheBrowserPlaysBitForBitWithTitleAndTimeOnScreen)
{
    PanelRig rig;
    const PcmSpec spec = fixtures::pcm(44100, 2, 16, 44100 * 4);
    ASSERT_TRUE(fixtures::writeFlac(rig.storage(std::string(kFolder) + "/01 First.flac"), spec,
                                    {{"TITLE", "First Light"}, {"ARTIST", "Test Trio"}, {"ALBUM", "Tests"}}));
    ASSERT_TRUE(fixtures::writeFlac(rig.storage(std::string(kFolder) + "/02 Second.flac"),
                                    fixtures::pcm(48000, 2, 16, 48000 * 4),
                                    {{"TITLE", "Second Wind"}, {"ARTIST", "Test Trio"}, {"ALBUM", "Tests"}}));
    ASSERT_TRUE(rig.start());
    openTestFolder(rig);
    // The first row is selected: grey behind it, its text drawn by the ticker
    // (the listing is drawn once it is read, which may outlast a quiet spell).
    const QRect firstRow(110, 88, 400, 60);
    const QImage folder = rig.screenshotShowing(QStringLiteral("person_folder"), [&](const QImage& shot) {
        return QColor(shot.pixel(760, 100)) == QColor(154, 154, 154) && brightPixels(shot, firstRow) > 200;
    });
    ASSERT_FALSE(folder.isNull());
    EXPECT_EQ(QColor(folder.pixel(760, 100)), QColor(154, 154, 154));
    EXPECT_GT(brightPixels(folder, firstRow), 200);

    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();
    // A second of the track reached the board: the screen shows it playing.
    ASSERT_TRUE(rig.waitCapture(44100 * 8 * 3 / 2)) << rig.describe();
    rig.settle(300, 3000, "ColorSlider");
    // The labels are filled from the service's records, which may reach
    // the screen after it went quiet.
    const QRect title(40, 100, 720, 56), artist(90, 171, 620, 46);
    const QRect elapsed(10, 310, 100, 70), total(700, 296, 100, 70);
    const QImage playing = rig.screenshotShowing(QStringLiteral("person_now_playing"), [&](const QImage& shot) {
        return brightPixels(shot, title) > 300 && brightPixels(shot, artist) > 200 &&
               brightPixels(shot, elapsed) > 50 && brightPixels(shot, total) > 50;
    });
    ASSERT_FALSE(playing.isNull());
    EXPECT_EQ(playing.size(), QSize(800, 480));
    EXPECT_GT(brightPixels(playing, title), 300) << "no title drawn";
    EXPECT_GT(brightPixels(playing, artist), 200) << "no artist drawn";
    // Elapsed time at the left of the slider, the total at the right.
    EXPECT_GT(brightPixels(playing, elapsed), 50) << "no elapsed time drawn";
    EXPECT_GT(brightPixels(playing, total), 50) << "no total time drawn";

    // The whole track, bit for bit; then the next entry in loop-all order.
    ASSERT_TRUE(waitStretchEnded(rig.record(), 0)) << rig.describe();
    const std::vector<int32_t> got = fixtures::capturedSamples(playedStretch(rig.record(), 0));
    EXPECT_EQ(got.size(), static_cast<size_t>(spec.frames * 2));
    EXPECT_TRUE(got == fixtures::expectedSamples(spec, 32)) << "the capture differs from the file";
    EXPECT_EQ(waitPlayed(rig, 2), rig.storage(std::string(kFolder) + "/02 Second.flac"));
    EXPECT_EQ(rig.record().calls("devSetFreq").front().num("freq"), 44100);
    EXPECT_TRUE(NoBoardFaults(rig.record()));
}

// --- next and previous by each play mode -------------------------------------

TEST(PersonPlayback, NextAndPreviousFollowEachPlayMode)
{
    PanelRig rig;
    const char* names[] = {"01 Alpha.flac", "02 Beta.flac", "03 Gamma.flac"};
    const char* titles[] = {"Alpha", "Beta", "Gamma"};
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(rig.storage(std::string(kFolder) + "/" + names[i]));
        ASSERT_TRUE(fixtures::writeFlac(files.back(), fixtures::pcm(44100, 2, 16, 44100 * 60),
                                        {{"TITLE", titles[i]}, {"ARTIST", "Modes"}}));
    }
    rig.addSetting("playmode 0");
    ASSERT_TRUE(rig.start());
    openTestFolder(rig, 1);
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();  // Beta
    size_t plays = 1;
    ASSERT_EQ(waitPlayed(rig, plays), files[1]) << rig.describe();
    auto indexOf = [&](const std::string& file) {
        return static_cast<int>(std::find(files.begin(), files.end(), file) - files.begin());
    };
    // One key on the now-playing screen; the entry the service is asked for.
    auto press = [&](uint32_t code) {
        EXPECT_TRUE(rig.keys({code}));
        return indexOf(waitPlayed(rig, ++plays));
    };
    auto cycleTo = [&](int mode) {
        EXPECT_TRUE(rig.keys({kPlayMode}));
        EXPECT_TRUE(rig.waitLine(std::to_string(mode) + " playmode")) << rig.describe();
    };

    {
        SCOPED_TRACE("loop all");
        EXPECT_EQ(press(kRight), 2);
        EXPECT_EQ(press(kRight), 0);  // past the end: the first
        EXPECT_EQ(press(kLeft), 2);   // before the first: the last
    }
    int current = 2;
    {
        SCOPED_TRACE("random");
        cycleTo(1);
        for (int i = 0; i < 3; ++i) {
            current = press(kRight);
            EXPECT_GE(current, 0);
            EXPECT_LT(current, 3);
        }
    }
    {
        SCOPED_TRACE("loop one");
        cycleTo(2);
        EXPECT_EQ(press(kRight), current);  // next repeats the entry
        const int before = current;
        current = press(kLeft);  // previous still steps back
        EXPECT_EQ(current, (before + 2) % 3);
    }
    {
        SCOPED_TRACE("list once");
        cycleTo(3);
        // Each entry once from here, then the screen is left, nothing played.
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(press(kRight), (current + i) % 3);
        EXPECT_TRUE(rig.keys({kRight}));
        EXPECT_TRUE(rig.waitLine("list loop completed")) << rig.describe();
        rig.settle(300, 5000);
        EXPECT_EQ(playedFiles(rig).size(), plays);
    }
}

// --- pause and resume, the volume overlay, a seek ----------------------------

TEST(PersonPlayback, PauseResumeVolumeAndSeekOnTheNowPlayingScreen)
{
    PanelRig rig;
    // Long enough that the fast seek (5 s a step) cannot run to the end
    // before its end key is taken, however slow the machine.
    const PcmSpec spec = fixtures::pcm(44100, 2, 16, 44100 * 120);
    ASSERT_TRUE(fixtures::writeFlac(rig.storage(std::string(kFolder) + "/Long.flac"), spec,
                                    {{"TITLE", "Long Song"}, {"ARTIST", "Test Trio"}}));
    ASSERT_TRUE(rig.start());
    openTestFolder(rig);
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();
    ASSERT_TRUE(rig.waitCapture(44100 * 8)) << rig.describe();
    rig.settle(300, 3000, "ColorSlider");
    const QImage playing = rig.screenshot(QStringLiteral("person_playing"));

    // OK pauses: the board is told to pause and takes at most its buffer.
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();
    ASSERT_TRUE(rig.record().waitForCall("devPausePlay")) << rig.describe();
    const long long pausedAt = rig.record().calls("devPausePlay").back().num("at");
    rig.settle(300, 5000);
    // The icon follows the service's pause notice on the screen's next
    // timer tick, which may come after the screen went quiet.
    const QRect playState(363, 326, 75, 75);
    const QImage paused = rig.screenshotShowing(QStringLiteral("person_paused"), [&](const QImage& shot) {
        return differingPixels(playing, shot, playState) > 100;
    });
    EXPECT_GT(differingPixels(playing, paused, playState), 100) << "the play-state icon stays";
    EXPECT_LE(rig.captureSize(), pausedAt + 5 * kTransfer44k);

    // OK again resumes: the board plays on.
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();
    ASSERT_TRUE(rig.record().waitForCall("devResumePlay")) << rig.describe();
    EXPECT_TRUE(rig.waitCapture(rig.captureSize() + 20 * kTransfer44k)) << rig.describe();

    // Up on the now-playing screen: the volume overlay, one step louder at
    // the board; down: one step back.
    const size_t volumes = rig.record().calls("devSetVolume").size();
    ASSERT_TRUE(rig.keys({kUp})) << rig.describe();
    ASSERT_TRUE(rig.record().waitForCall("devSetVolume", volumes + 1)) << rig.describe();
    rig.settle(300, 5000, "ColorSlider");
    const QRect number(428, 178, 131, 50), bar(222, 279, 335, 22), screen(0, 0, 800, 480);
    const QImage volume = rig.screenshotShowing(QStringLiteral("person_volume"), [&](const QImage& shot) {
        return brightPixels(shot, number) > 100 && brightPixels(shot, bar) > 50 &&
               differingPixels(playing, shot, screen) > 20000;
    });
    EXPECT_GT(brightPixels(volume, number), 100) << "no volume number drawn";
    EXPECT_GT(brightPixels(volume, bar), 50) << "no volume bar drawn";
    EXPECT_GT(differingPixels(playing, volume, screen), 20000) << "no overlay";
    const long long louder = rig.record().calls("devSetVolume").back().num("attenuation");
    ASSERT_TRUE(rig.keys({kDown})) << rig.describe();
    ASSERT_TRUE(rig.record().waitForCall("devSetVolume", volumes + 2)) << rig.describe();
    EXPECT_GT(rig.record().calls("devSetVolume").back().num("attenuation"), louder);

    // The seek keys: the fast seek moves the slider (5 s a step), the end
    // key seeks there; the board is given the audio from there on.
    ASSERT_TRUE(rig.keys({kSeekForward})) << rig.describe();
    const long long started = rig.panel->waitLine(rig.lastKeyUs(), "startseek", PanelRig::kWaitMs);
    ASSERT_GE(started, 0) << rig.describe();
    // Three slider frames: at least two steps of the seek were drawn (the
    // first may be the clock's last).
    long long drawn = started;
    for (int i = 0; i < 3 && drawn >= 0; ++i)
        drawn = rig.panel->waitFrame(drawn, "ColorSlider", 20000);
    ASSERT_GE(drawn, 0) << rig.describe();
    const long long beforeSeek = rig.captureSize();
    ASSERT_TRUE(rig.key(kSeekEnd)) << rig.describe();
    EXPECT_TRUE(rig.waitCapture(beforeSeek + 40 * kTransfer44k)) << rig.describe();
    const std::vector<Segment> runs = segments(fixtures::capturedSamples(rig.record().capture()), spec);
    ASSERT_GE(runs.size(), 2u) << "no jump in the played audio";
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_GT(runs[1].first, runs[0].first + runs[0].frames + 2 * 44100) << "the position did not move ahead";
    // The screen's elapsed time moved with it.
    rig.settle(300, 3000, "ColorSlider");
    const QImage sought = rig.screenshot(QStringLiteral("person_after_seek"));
    ASSERT_FALSE(sought.isNull());
    EXPECT_GT(differingPixels(playing, sought, QRect(10, 310, 100, 70)), 30) << "the elapsed time stayed";
    EXPECT_TRUE(NoBoardFaults(rig.record()));
}

// --- a CUE album track and a DSF track from the browser ----------------------

TEST(PersonPlayback, CueAlbumTrackAndDirectDsdFromTheBrowser)
{
    PanelRig rig;
    // The third track runs long: it is playing when the stop key comes.
    const PcmSpec spec = fixtures::pcm(44100, 2, 16, 44100 * 40);
    ASSERT_TRUE(fixtures::writeFlac(rig.storage(std::string(kFolder) + "/album.flac"), spec,
                                    {{"TITLE", "Whole Image"}, {"ARTIST", "Cue Band"}}));
    std::ofstream(rig.storage(std::string(kFolder) + "/album.cue"))
        << "PERFORMER \"Cue Band\"\nTITLE \"Cue Album\"\nFILE \"album.flac\" WAVE\n"
           "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:02:00\n"
           "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:04:00\n";
    const int64_t perChannel = 4096 * 100;
    fixtures::writeDsf(rig.storage(std::string(kFolder) + "/tone.dsf"), 2, perChannel);
    rig.addSetting("digitout 1");  // DSD converted to PCM until the setting is changed
    ASSERT_TRUE(rig.start());

    // The album's second track: seconds 2 to 4 of the image, exactly.
    openTestFolder(rig, 1);
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();
    ASSERT_TRUE(waitStretchEnded(rig.record(), 0)) << rig.describe();
    const std::vector<int32_t> got = fixtures::capturedSamples(playedStretch(rig.record(), 0));
    EXPECT_EQ(got.size(), static_cast<size_t>(2 * 44100 * 2));
    EXPECT_TRUE(got == fixtures::expectedSamples(spec, 32, 2 * 44100, 2 * 44100)) << "the capture is not track 2";

    // Once the screen shows the third track: stop, home, the settings:
    // digital output direct, back (saved).
    ASSERT_TRUE(PanelRig::waitUntil([&] { return rig.panel->countLines("STARTED  over") >= 2; })) << rig.describe();
    ASSERT_TRUE(rig.keys({kStop, kHome})) << rig.describe();
    ASSERT_TRUE(rig.keys({kLeft, kOk})) << rig.describe();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(rig.keys({kDown})) << rig.describe();
    ASSERT_TRUE(rig.keys({kRight})) << rig.describe();
    rig.settle(300, 5000);
    const QImage settings = rig.screenshot(QStringLiteral("person_settings_digital_output"));
    ASSERT_FALSE(settings.isNull());
    // The digital-output row is the selected (grey) one, its value drawn.
    EXPECT_EQ(QColor(settings.pixel(10, 400)), QColor(154, 154, 154));
    EXPECT_GT(brightPixels(settings, QRect(600, 350, 200, 55)), 100);
    ASSERT_TRUE(rig.keys({kBack})) << rig.describe();
    ASSERT_TRUE(PanelRig::waitUntil([&] { return rig.settingsFile().find("digitout 0\n") != std::string::npos; }))
        << rig.settingsFile() << rig.describe();

    // The DSF from the browser: DSD bytes at the board, exactly.
    const size_t plays = rig.record().calls("devSetPlay").size();
    ASSERT_TRUE(rig.keys({kRight})) << rig.describe();  // back to the music entry
    openTestFolder(rig, 3);
    ASSERT_TRUE(rig.keys({kOk})) << rig.describe();
    ASSERT_TRUE(waitStretchEnded(rig.record(), plays)) << rig.describe();
    EXPECT_EQ(rig.record().calls("devSetFreq").back().num("freq"), 2822400);
    const std::string dsd = playedStretch(rig.record(), plays);
    const int64_t stored = fixtures::dsfBytesPerChannel(perChannel);
    ASSERT_GE(static_cast<int64_t>(dsd.size()), 2 * stored) << rig.describe();
    int64_t wrong = 0;
    for (int64_t i = 0; i < stored; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const uint8_t source = fixtures::patternDsdByte(i, ch);
            uint8_t reversed = 0;  // DSF stores the first bit lowest; the board takes it highest
            for (int bit = 0; bit < 8; ++bit)
                if (source & (1 << bit))
                    reversed |= static_cast<uint8_t>(0x80 >> bit);
            wrong += static_cast<uint8_t>(dsd[static_cast<size_t>(2 * i + ch)]) != reversed;
        }
    }
    EXPECT_EQ(wrong, 0) << "DSD bytes differ from the file";
    EXPECT_TRUE(rig.service.output().find("direct output dsd stream") != std::string::npos);
    EXPECT_TRUE(NoBoardFaults(rig.record()));
}

} // namespace
