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

// Every screenshot: the panel's whole 800x480, and not blank.
void expectScreen(const QImage& shot, const char* name)
{
    ASSERT_FALSE(shot.isNull()) << name;
    EXPECT_EQ(shot.size(), QSize(800, 480)) << name;
    EXPECT_GT(countPixels(shot, shot.rect(), isText), 200) << name << ": nothing readable drawn";
}

// A list screen with `rows` rows shown and `selected` selected: the
// selected row grey with its text inside the row's box, no text past the
// box's right end, the other rows not grey.
void expectListScreen(const QImage& shot, int rows, int selected, const char* name)
{
    expectScreen(shot, name);
    if (shot.isNull())
        return;
    for (int row = 0; row < 5; ++row) {
        const QRect box = listRow(row);
        const int grey = countPixels(shot, box, isGrey);
        if (row == selected) {
            EXPECT_GT(grey, box.width() * box.height() / 2) << name << ": row " << row << " is not selected";
            EXPECT_GT(countPixels(shot, box, isText), 80) << name << ": the selected row has no text";
        } else {
            EXPECT_LT(grey, box.width() * 4) << name << ": row " << row << " looks selected";
        }
        // Right of the box, up to the screen's edge: nothing of the row's text.
        const QRect past(box.right() + 2, box.top(), 800 - box.right() - 2, box.height());
        EXPECT_EQ(countPixels(shot, past, isText), 0) << name << ": row " << row << " runs past its box";
        if (row < rows) {
            EXPECT_GT(countPixels(shot, box, isText), 80) << name << ": row " << row << " is empty";
        } else {
            EXPECT_EQ(countPixels(shot, box, isText), 0) << name << ": row " << row << " should be empty";
        }
    }
}

// The now-playing screen: a title drawn in the title's box.
void expectNowPlaying(const QImage& shot, const char* name)
{
    expectScreen(shot, name);
    EXPECT_GT(countPixels(shot, QRect(40, 100, 720, 62), isText), 150) << name << ": no title";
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

    // Takes the screenshot once the screen went quiet.
    QImage shot(const char* name)
    {
        rig.settle(400, 10000);
        return rig.screenshot(QString::fromLatin1(name));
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
    expectScreen(shot("person_library_home"), "home");
    press({kOk});
    expectListScreen(shot("person_library_storage_root"), 1, 0, "storage root");
    press({kOk});
    ASSERT_TRUE(rig.waitLine("list dir : \"/storage/usb1\"")) << rig.describe();
    expectListScreen(shot("person_library_stick"), 4, 0, "stick");
    press({kOk});
    ASSERT_TRUE(rig.waitLine(std::string("list dir : \"") + kAlbum + "\"")) << rig.describe();
    expectListScreen(shot("person_library_folder"), 3, 0, "folder");

    // The second track becomes a favourite.
    press({kDown, kFavourite});
    ASSERT_TRUE(rig.waitLine("showToastMessage---2")) << rig.describe();
    const QImage added = shot("person_library_favourite_added");
    expectScreen(added, "favourite added");
    // The toast covers the middle of the list; the chosen row's end shows.
    EXPECT_EQ(countPixels(added, QRect(705, listRow(1).top(), 60, 60), isGrey), 60 * 60)
        << "the chosen row stays selected";
    // The toast is cut to its rounded shape: the list shows at its corners.
    EXPECT_EQ(countPixels(added, QRect(100, 180, 3, 3), [](QRgb p) { return qGray(p) > 10; }), 9)
        << "square black corners around the toast";

    // Home, then the favourites: one row, selected.
    press({kBack, kBack, kBack, kRight, kOk});
    const QImage favourites = shot("person_library_favourites");
    expectListScreen(favourites, 1, 0, "favourites");

    // OK plays it.
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kSecond));
    expectNowPlaying(shot("person_library_favourite_playing"), "favourite playing");

    // Three plays from the browser: the first track by OK, then the next key twice.
    press({kStop, kBack, kLeft});
    ASSERT_NO_FATAL_FAILURE(openAlbum());
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kFirst));
    ASSERT_NO_FATAL_FAILURE(expectPlays(kRight, kSecond));
    ASSERT_NO_FATAL_FAILURE(expectPlays(kRight, kThird));

    // Most played: newest first, so the third row is the first track, and
    // OK there plays it.
    press({kStop, kBack, kBack, kBack, kRight, kRight, kOk});
    expectListScreen(shot("person_library_most_played"), 3, 0, "most played");
    press({kDown, kDown});
    expectListScreen(shot("person_library_most_played_third"), 3, 2, "most played, third row");
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kFirst));
}

TEST_F(PersonLibraryTest, RestartBringsBackTheLastPlaylistAndWithAutoplayTheLastEntry)
{
    rig.addSetting("autoplay 0");
    ASSERT_TRUE(rig.start());
    ASSERT_NO_FATAL_FAILURE(openAlbum());
    press({kDown});
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kSecond));
    expectNowPlaying(shot("person_restart_playing"), "playing before the restart");

    // The sleep key: the shutdown stops playback and the program ends with 7.
    const int stops = rig.service.countOutput(kServiceStop);
    ASSERT_NO_FATAL_FAILURE(expectExit({kSleep}, 7));
    EXPECT_TRUE(rig.waitService(kServiceStop, stops + 1)) << rig.describe();
    EXPECT_NE(ScratchDir::read(rig.boardFile("root/zelk/lastplayfile")), "");

    // Autoplay off: the playlist comes back, nothing plays, home stays.
    ASSERT_TRUE(rig.restartPanel());
    ASSERT_TRUE(rig.waitLine("last playlist restored: 3 entries, autoplay 0")) << rig.describe();
    EXPECT_FALSE(rig.panel->sawLine("my player load url")) << rig.describe();
    expectScreen(shot("person_restart_autoplay_off"), "home after the restart");

    // Autoplay on in the settings (its first row), kept by the back key.
    press({kRight, kRight, kRight, kOk});
    expectScreen(shot("person_restart_settings"), "settings");
    press({kRight});
    expectScreen(shot("person_restart_settings_autoplay_on"), "settings, autoplay on");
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
    expectNowPlaying(shot("person_restart_autoplay_on"), "last entry playing after the restart");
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
    expectNowPlaying(shot("person_service_away"), "while the service is away");

    const long long restartedAt = panelMonotonicUs();
    ASSERT_TRUE(rig.restartService());
    ASSERT_TRUE(rig.waitLine("the playback service is back", PanelRig::kWaitMs, restartedAt)) << rig.describe();
    EXPECT_EQ(rig.panel->countLines("the playback service went away"), 1) << rig.describe();
    EXPECT_EQ(rig.panel->countLines("error,will reconnect"), 1) << rig.describe();

    // Back in the folder (the stop key leaves the now-playing screen if it
    // is still on show), OK plays again.
    press({kStop});
    expectListScreen(shot("person_service_back_folder"), 3, 0, "folder after the service came back");
    ASSERT_NO_FATAL_FAILURE(expectPlays(kOk, kFirst));
    expectNowPlaying(shot("person_service_back_playing"), "playing after the service came back");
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
    expectScreen(shot("person_exit_settings_update_row"), "settings on the update row");
    press({kOk});
    ASSERT_TRUE(rig.waitLine("update file got")) << rig.describe();
    const QImage prompt = shot("person_exit_firmware_prompt");
    expectScreen(prompt, "firmware prompt");
    EXPECT_GT(countPixels(prompt, QRect(131, 101, 540, 42), isText), 100) << "the prompt's text";
    ASSERT_NO_FATAL_FAILURE(expectExit({kOk}, 10));

    // The database reset (row 11), confirmed on its question, ends with 0;
    // the favourites are gone after it.
    ASSERT_TRUE(rig.restartPanel());
    press({kRight, kRight, kRight, kOk, kUp, kUp, kUp, kUp, kOk});
    expectScreen(shot("person_exit_database_reset"), "database reset question");
    ASSERT_NO_FATAL_FAILURE(expectExit({kOk}, 0));
    EXPECT_NE(rig.calls().find("call restart_media_service.sh 1\narg:clean\n"), std::string::npos) << rig.calls();
    ASSERT_TRUE(rig.restartPanel());
    press({kRight, kOk});
    const QImage empty = shot("person_exit_favourites_after_reset");
    expectScreen(empty, "favourites after the reset");
    for (int row = 0; row < 5; ++row)
        EXPECT_LT(countPixels(empty, listRow(row), isGrey), 100) << "row " << row << " after the reset";
    EXPECT_GT(countPixels(empty, QRect(0, 100, 800, 220), [](QRgb p) { return qGray(p) > 120; }), 500)
        << "the empty list's picture says so";

    // The factory reset (row 12), confirmed, ends with 33.
    press({kBack, kRight, kRight, kOk, kUp, kUp, kUp, kOk});
    expectScreen(shot("person_exit_factory_reset"), "factory reset question");
    ASSERT_NO_FATAL_FAILURE(expectExit({kOk}, 33));
}

} // namespace
