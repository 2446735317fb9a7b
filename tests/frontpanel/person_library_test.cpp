// sanitizer: no-thread the real front panel (Qt, not built for the thread sanitizer) is the program under test
// The library as a person keeps it, through the real front panel on Xvfb
// driven by key messages, the real service and the FPGA board stand-in on
// one scratch board root: a favourite added in the browser and played from
// the favourites, the most-played list after three plays, the last playlist
// and the last played entry after a restart (autoplay off, then switched on
// in the settings), the service killed and started again under the front
// panel, and the planned exits with the statuses the launcher reads. Every
// screen reached is kept as a screenshot and checked for its key pixels.
#include "AudioFixtures.h"
#include "PanelRig.h"
#include "ScratchDir.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace panelkeys;

constexpr uint32_t kFavourite = 70;
constexpr uint32_t kStop = 83;
constexpr uint32_t kPowerOff = 112;

const char kStarted[] = "STARTED  over";
// The service's line for a stop command it carries out.
const char kServiceStop[] = "process play stop command ....";
// The person's album, first on the stick: three tracks long enough that
// none ends (and the next starts by itself) while a test looks at it.
const char kAlbum[] = "/storage/usb1/Album";
const char kFirst[] = "/storage/usb1/Album/01 First Light.flac";
const char kSecond[] = "/storage/usb1/Album/02 Second Wind.flac";
const char kThird[] = "/storage/usb1/Album/03 Third Time.flac";

const QColor kSelectedGrey(154, 154, 154);

// Row `row` of the five-row list screens (storage browser, favourites, most
// played): where its text and its grey selection are drawn.
QRect listRow(int row)
{
    return QRect(110, 88 + 63 * row, 660, 60);
}

int countPixels(const QImage& shot, const QRect& area, const std::function<bool(QRgb)>& match)
{
    int n = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += match(shot.pixel(x, y)) ? 1 : 0;
    return n;
}

bool isGrey(QRgb pixel)
{
    return QColor(pixel) == kSelectedGrey;
}

bool isText(QRgb pixel)
{
    return qGray(pixel) > 200;
}

// What a screenshot shows wrong, one line each; empty when it is right.
using ScreenCheck = std::function<std::string(const QImage&)>;

// Every screenshot: the panel's whole 800x480, and not blank.
std::string screenFaults(const QImage& shot)
{
    if (shot.isNull())
        return "no picture\n";
    std::string faults;
    if (shot.size() != QSize(800, 480))
        faults += "not the whole 800x480 screen\n";
    if (countPixels(shot, shot.rect(), isText) <= 200)
        faults += "nothing readable drawn\n";
    return faults;
}

// A list screen with `rows` rows shown and `selected` selected: the
// selected row grey with its text inside the row's box, no text past the
// box's right end, the other rows not grey.
ScreenCheck listScreen(int rows, int selected)
{
    return [rows, selected](const QImage& shot) {
        std::string faults = screenFaults(shot);
        if (shot.isNull())
            return faults;
        for (int row = 0; row < 5; ++row) {
            const std::string at = "row " + std::to_string(row);
            const QRect box = listRow(row);
            const int grey = countPixels(shot, box, isGrey);
            const int text = countPixels(shot, box, isText);
            if (row == selected && grey <= box.width() * box.height() / 2)
                faults += at + " is not selected\n";
            if (row == selected && text <= 80)
                faults += at + ": the selected row has no text\n";
            if (row != selected && grey >= box.width() * 4)
                faults += at + " looks selected\n";
            // Right of the box, up to the screen's edge: nothing of the row's text.
            const QRect past(box.right() + 2, box.top(), 800 - box.right() - 2, box.height());
            if (countPixels(shot, past, isText) != 0)
                faults += at + " runs past its box\n";
            if (row < rows && text <= 80)
                faults += at + " is empty\n";
            if (row >= rows && text != 0)
                faults += at + " should be empty\n";
        }
        return faults;
    };
}

// The now-playing screen: a title drawn in the title's box.
std::string nowPlayingFaults(const QImage& shot)
{
    std::string faults = screenFaults(shot);
    if (!shot.isNull() && countPixels(shot, QRect(40, 100, 720, 62), isText) <= 150)
        faults += "no title\n";
    return faults;
}

// The front panel's line for an entry it starts (the URL under the board root).
std::string playLine(const char* url)
{
    return std::string(url) + "\"";
}

class PersonLibraryTest : public ::testing::Test {
protected:
    PersonLibraryTest()
    {
        struct Track {
            const char* url;
            const char* title;
            int hz;
        };
        for (const Track& t : {Track{kFirst, "First Light", 392}, Track{kSecond, "Second Wind", 440},
                               Track{kThird, "Third Time", 494}}) {
            const std::string path = rig.storage(std::string(t.url).substr(std::strlen("/storage/usb1/")));
            EXPECT_TRUE(fixtures::runFfmpeg(
                {"-nostdin", "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(t.hz) + ":duration=60:sample_rate=44100",
                 "-ac", "2", "-sample_fmt", "s16", "-metadata", std::string("title=") + t.title, "-metadata",
                 "artist=The Person Trio", "-metadata", "album=Album", path}))
                << path;
        }
    }

    // Keys, each after the screen took the previous one; fails the test
    // when the front panel is gone.
    void press(std::initializer_list<uint32_t> codes)
    {
        ASSERT_TRUE(rig.keys(codes)) << rig.describe();
    }

    // Takes the screenshot once the screen went quiet and shows what
    // `check` looks for (a listing or a record may be drawn after a quiet
    // spell on a busy machine); fails the test when it never does.
    QImage shot(const char* name, const ScreenCheck& check = screenFaults)
    {
        rig.settle(400, 10000);
        const QImage image = rig.screenshotShowing(QString::fromLatin1(name),
                                                   [&](const QImage& taken) { return check(taken).empty(); });
        EXPECT_EQ(check(image), "") << name;
        return image;
    }

    // From the home menu on its first entry to the album, the stick's first folder.
    void openAlbum()
    {
        press({kOk, kOk, kOk});
        ASSERT_TRUE(rig.waitLine(std::string("list dir : \"") + kAlbum + "\"")) << rig.describe();
    }

    // The key starts playing the file: the front panel says it started, and
    // the board receives its audio.
    void expectPlays(uint32_t code, const char* url)
    {
        const long long captured = rig.captureSize();
        const long long before = panelMonotonicUs();
        ASSERT_TRUE(rig.key(code));
        ASSERT_TRUE(rig.waitLine(playLine(url), PanelRig::kWaitMs, before)) << rig.describe();
        ASSERT_TRUE(rig.waitLine(kStarted, PanelRig::kWaitMs, before)) << rig.describe();
        EXPECT_TRUE(rig.waitCapture(captured + 4096)) << rig.describe();
    }

    // A planned exit by keys: the program ends by itself with `status`.
    void expectExit(std::initializer_list<uint32_t> codes, int status)
    {
        press(codes);
        EXPECT_EQ(rig.panel->waitExit(60000), status) << rig.describe();
    }

    PanelRig rig;
};

TEST_F(PersonLibraryTest, FavouriteFromTheBrowserPlaysFromTheFavouritesAndThreePlaysFillMostPlayed)
{
    ASSERT_TRUE(rig.start());
    // Home, the storage root (the stick), the stick (the album, the sample
    // library's three folders), the album.
    shot("person_library_home");
    press({kOk});
    shot("person_library_storage_root", listScreen(1, 0));
    press({kOk});
    ASSERT_TRUE(rig.waitLine("list dir : \"/storage/usb1\"")) << rig.describe();
    shot("person_library_stick", listScreen(4, 0));
    press({kOk});
    ASSERT_TRUE(rig.waitLine(std::string("list dir : \"") + kAlbum + "\"")) << rig.describe();
    shot("person_library_folder", listScreen(3, 0));

    // The second track becomes a favourite.
    press({kDown, kFavourite});
    ASSERT_TRUE(rig.waitLine("showToastMessage---2")) << rig.describe();
    // The toast covers the middle of the list; the chosen row's end shows.
    // The toast is cut to its rounded shape: the list shows at its corners.
    shot("person_library_favourite_added", [](const QImage& added) {
        std::string faults = screenFaults(added);
        if (countPixels(added, QRect(705, listRow(1).top(), 60, 60), isGrey) != 60 * 60)
            faults += "the chosen row does not stay selected\n";
        if (countPixels(added, QRect(100, 180, 3, 3), [](QRgb p) { return qGray(p) > 10; }) != 9)
            faults += "square black corners around the toast\n";
        return faults;
    });

    // Home, then the favourites: one row, selected.
    press({kBack, kBack, kBack, kRight, kOk});
    shot("person_library_favourites", listScreen(1, 0));

    // OK plays it.
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kSecond));
    shot("person_library_favourite_playing", nowPlayingFaults);

    // Three plays from the browser: the first track by OK, then the next key twice.
    press({kStop, kBack, kLeft});
    ASSERT_NO_FATAL_FAILURE(openAlbum());
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kFirst));
    ASSERT_NO_FATAL_FAILURE(expectPlays(kRight, kSecond));
    ASSERT_NO_FATAL_FAILURE(expectPlays(kRight, kThird));

    // Most played: newest first, so the third row is the first track, and
    // OK there plays it.
    press({kStop, kBack, kBack, kBack, kRight, kRight, kOk});
    shot("person_library_most_played", listScreen(3, 0));
    press({kDown, kDown});
    shot("person_library_most_played_third", listScreen(3, 2));
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kFirst));
}

TEST_F(PersonLibraryTest, RestartBringsBackTheLastPlaylistAndWithAutoplayTheLastEntry)
{
    rig.addSetting("autoplay 0");
    ASSERT_TRUE(rig.start());
    ASSERT_NO_FATAL_FAILURE(openAlbum());
    press({kDown});
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kSecond));
    shot("person_restart_playing", nowPlayingFaults);

    // The sleep key: the shutdown stops playback and the program ends with 7.
    const int stops = rig.service.countOutput(kServiceStop);
    ASSERT_NO_FATAL_FAILURE(expectExit({kSleep}, 7));
    EXPECT_TRUE(rig.waitService(kServiceStop, stops + 1)) << rig.describe();
    EXPECT_NE(ScratchDir::read(rig.boardFile("root/zelk/lastplayfile")), "");

    // Autoplay off: the playlist comes back, nothing plays, home stays.
    ASSERT_TRUE(rig.restartPanel());
    ASSERT_TRUE(rig.waitLine("last playlist restored: 3 entries, autoplay 0")) << rig.describe();
    EXPECT_FALSE(rig.panel->sawLine("my player load url")) << rig.describe();
    shot("person_restart_autoplay_off");

    // Autoplay on in the settings (its first row), kept by the back key.
    press({kRight, kRight, kRight, kOk});
    shot("person_restart_settings");
    press({kRight});
    shot("person_restart_settings_autoplay_on");
    press({kBack});
    ASSERT_TRUE(PanelRig::waitUntil([&] { return rig.settingsFile().find("autoplay 1\n") != std::string::npos; }))
        << rig.settingsFile();
    ASSERT_NO_FATAL_FAILURE(expectExit({kSleep}, 7));

    // Autoplay on: the last played entry plays again and is on show.
    ASSERT_TRUE(rig.restartPanel());
    ASSERT_TRUE(rig.waitLine("last playlist restored: 3 entries, autoplay 1")) << rig.describe();
    ASSERT_TRUE(rig.waitLine(playLine(kSecond))) << rig.describe();
    ASSERT_TRUE(rig.waitLine(kStarted)) << rig.describe();
    const long long captured = rig.captureSize();
    EXPECT_TRUE(rig.waitCapture(captured + 4096)) << rig.describe();
    shot("person_restart_autoplay_on", nowPlayingFaults);
}

TEST_F(PersonLibraryTest, ServiceKilledUnderThePanelIsFoundAgainAndTheNextKeyPlays)
{
    ASSERT_TRUE(rig.start());
    ASSERT_NO_FATAL_FAILURE(openAlbum());
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kFirst));

    const long long killedAt = panelMonotonicUs();
    rig.killService();
    ASSERT_TRUE(rig.waitLine("the playback service went away", PanelRig::kWaitMs, killedAt)) << rig.describe();
    // Retrying every second, it says so once: a few seconds of attempts add
    // next to nothing to the log. (A window to watch, not a wait for an
    // event: a slower machine makes fewer attempts, never more lines.)
    const int linesBefore = rig.panel->countLines("");
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const int linesAfter = rig.panel->countLines("");
    EXPECT_LE(linesAfter - linesBefore, 3) << rig.describe();
    shot("person_service_away", nowPlayingFaults);

    const long long restartedAt = panelMonotonicUs();
    ASSERT_TRUE(rig.restartService());
    ASSERT_TRUE(rig.waitLine("the playback service is back", PanelRig::kWaitMs, restartedAt)) << rig.describe();
    EXPECT_EQ(rig.panel->countLines("the playback service went away"), 1) << rig.describe();
    EXPECT_EQ(rig.panel->countLines("error,will reconnect"), 1) << rig.describe();

    // Back in the folder (the stop key leaves the now-playing screen if it
    // is still on show), OK plays again.
    press({kStop});
    shot("person_service_back_folder", listScreen(3, 0));
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kFirst));
    shot("person_service_back_playing", nowPlayingFaults);
}

TEST_F(PersonLibraryTest, PlannedExitsEndWithTheirStatuses)
{
    rig.setPanelEnv("FIRMWARE_VERSION", "4.2");
    ASSERT_TRUE(rig.start());

    // A favourite, then power-off while it plays: the shutdown stops the
    // track, darkens the backlight and ends with 5.
    ASSERT_NO_FATAL_FAILURE(openAlbum());
    press({kFavourite});
    ASSERT_TRUE(rig.waitLine("showToastMessage---2")) << rig.describe();
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kFirst));
    const int stops = rig.service.countOutput(kServiceStop);
    ASSERT_NO_FATAL_FAILURE(expectExit({kPowerOff}, 5));
    EXPECT_TRUE(rig.waitService(kServiceStop, stops + 1)) << rig.describe();
    EXPECT_NE(rig.calls().find("call killapp.sh 0\n"), std::string::npos) << rig.calls();
    EXPECT_EQ(ScratchDir::read(rig.boardFile("sys/devices/backlight.2/backlight/backlight.2/brightness")), "0\n");

    // The firmware update: the settings' update row (up from the first row
    // wraps to the last, 14) finds the file and shows the prompt; OK on it
    // ends with 10.
    ASSERT_TRUE(rig.restartPanel());
    press({kRight, kRight, kRight, kOk, kUp, kUp, kUp, kUp, kUp});
    shot("person_exit_settings_update_row");
    press({kOk});
    ASSERT_TRUE(rig.waitLine("update file got")) << rig.describe();
    shot("person_exit_firmware_prompt", [](const QImage& prompt) {
        std::string faults = screenFaults(prompt);
        if (countPixels(prompt, QRect(131, 101, 540, 42), isText) <= 100)
            faults += "no prompt text\n";
        return faults;
    });
    ASSERT_NO_FATAL_FAILURE(expectExit({kOk}, 10));

    // The database reset (row 11), confirmed on its question, ends with 0;
    // the favourites are gone after it.
    ASSERT_TRUE(rig.restartPanel());
    press({kRight, kRight, kRight, kOk, kUp, kUp, kUp, kUp, kOk});
    shot("person_exit_database_reset");
    ASSERT_NO_FATAL_FAILURE(expectExit({kOk}, 0));
    EXPECT_NE(rig.calls().find("call restart_media_service.sh 1\narg:clean\n"), std::string::npos) << rig.calls();
    ASSERT_TRUE(rig.restartPanel());
    press({kRight, kOk});
    shot("person_exit_favourites_after_reset", [](const QImage& empty) {
        std::string faults = screenFaults(empty);
        for (int row = 0; row < 5; ++row)
            if (countPixels(empty, listRow(row), isGrey) >= 100)
                faults += "row " + std::to_string(row) + " looks selected after the reset\n";
        // The empty list's picture says so.
        if (countPixels(empty, QRect(0, 100, 800, 220), [](QRgb p) { return qGray(p) > 120; }) <= 500)
            faults += "no picture of the empty list\n";
        return faults;
    });

    // The factory reset (row 12), confirmed, ends with 33.
    press({kBack, kRight, kRight, kOk, kUp, kUp, kUp, kOk});
    shot("person_exit_factory_reset");
    ASSERT_NO_FATAL_FAILURE(expectExit({kOk}, 33));
}

} // namespace
