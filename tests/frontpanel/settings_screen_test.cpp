// The settings menu: cursor movement and scrolling, what Left and Right do
// on every row and where they stop, the display in four languages, a broken
// settings file or label table, every row saved and read back, and the
// external clock on a fake GPIO file.
#include "BacklightPopups.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "Settings.h"
#include "SettingsBoard.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own SettingsBoard. A
// test first writes the board files it needs, then calls build(), because the Settings constructor
// loads the stored settings and applies them.
class SettingsScreenTest : public ::testing::Test {
protected:
    // Kept on the heap so that a test can destroy the screen with reset() and build a second one,
    // as the read-back test does to act out a restart.
    std::unique_ptr<Settings> build()
    {
        return std::make_unique<Settings>();
    }
    // Returns the raw file text, with no trimming: "1" and "1\n" are different results here.
    std::string gpioValue() const { return ScratchDir::read(board.file("/sys/class/gpio/gpio90/value")); }

    // Being a fixture member, the board outlives the screens, which are locals of the test bodies.
    SettingsBoard board;
};

// Reads the labels rather than rowNames, so it returns what the window displays at the moment:
// five names, in the language in use.
QStringList shownNames(const Settings& s)
{
    QStringList names;
    for (QLabel* label : s.rowNameLabels)
        names << label->text();
    return names;
}

// --- cursor -----------------------------------------------------------------

struct CursorCase {
    const char* name;
    // Deltas handed to moveCursor() one after another, starting from a new screen with row 0
    // highlighted.
    std::vector<int> moves;
    // Index into all the rows, 0 to 14.
    int currentRow;
    // Index into the five labels of the window, 0 to 4. currentRow minus visibleRow is the row at
    // the top of the window.
    int visibleRow;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class SettingsCursorTest : public SettingsScreenTest,
                           public ::testing::WithParamInterface<CursorCase> {};

// Builds a move list of `times` equal deltas followed by `then`. repeat(-1, 1, {-1, -1}) gives
// three steps up; repeat(1, 30, repeat(-1, 30)) gives 30 down and 30 up. `times` must not be
// negative, since the cast to size_t would make it a huge count.
std::vector<int> repeat(int delta, int times, std::vector<int> then = {})
{
    std::vector<int> moves(static_cast<size_t>(times), delta);
    moves.insert(moves.end(), then.begin(), then.end());
    return moves;
}

TEST_P(SettingsCursorTest, MovesAndScrolls)
{
    const CursorCase& c = GetParam();
    auto s = build();
    for (int delta : c.moves)
        s->moveCursor(delta);
    EXPECT_EQ(s->currentRow, c.currentRow);
    EXPECT_EQ(s->visibleRow, c.visibleRow);
    // The window shows the five rows around the highlight, and the bar sits
    // on the highlighted row.
    const int top = c.currentRow - c.visibleRow;
    // After five steps down currentRow is 5 and visibleRow 4, so top is 1 and the labels must show
    // rows 1 to 5. These names compare equal to rowNames because no label table is written here,
    // so nothing is translated.
    EXPECT_EQ(shownNames(*s), s->rowNames.mid(top, 5));
    // The bar starts 10 pixels above the label of the highlighted row, so it has to follow
    // visibleRow and not currentRow.
    EXPECT_EQ(s->highlightBar->y(), s->rowNameLabels[c.visibleRow]->y() - 10);
    EXPECT_EQ(s->highlightBar->size(), QSize(800, 62));
}

// With 15 rows, one step up from row 0 lands on row 14 with the window on rows 10 to 14. Further
// steps up move only the highlight until it reaches row 10 at the top; the sixth step gives row 9
// and scrolls the window by one. 30 steps are two full turns, so both directions end at row 0. The
// lambda turns the case names into test names, which therefore have to be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsCursorTest,
    ::testing::Values(CursorCase{"StartsAtTheTop", {}, 0, 0},
                      CursorCase{"DownMovesTheHighlightFirst", repeat(1, 4), 4, 4},
                      CursorCase{"DownAtTheBottomScrollsOneRow", repeat(1, 5), 5, 4},
                      CursorCase{"DownToTheLastRow", repeat(1, 14), 14, 4},
                      CursorCase{"DownOnTheLastRowWrapsToTheFirst", repeat(1, 15), 0, 0},
                      CursorCase{"UpOnTheFirstRowWrapsToTheLast", {-1}, 14, 4},
                      CursorCase{"UpMovesTheHighlightFirst", repeat(-1, 1, {-1, -1}), 12, 2},
                      CursorCase{"UpAtTheTopScrollsOneRow", repeat(-1, 1, {-1, -1, -1, -1, -1}), 9, 0},
                      CursorCase{"DownAfterUpKeepsTheWindow", {-1, -1, 1}, 14, 4},
                      CursorCase{"AFullTurnBothWays", repeat(1, 30, repeat(-1, 30)), 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// Two steps down put the highlight on row 2; hiding and showing the same object must not send it
// back to the top.
TEST_F(SettingsScreenTest, RowsKeepTheirPlaceAcrossHiding)
{
    auto s = build();
    s->moveCursor(1);
    s->moveCursor(1);
    s->show();
    s->hide();
    s->show();
    EXPECT_EQ(s->currentRow, 2);
    EXPECT_EQ(s->visibleRow, 2);
}

// --- Left and Right -----------------------------------------------------------

struct ValueCase {
    const char* name;
    int row;
    // Sets the start value of the setting; nullptr keeps the value the screen was built with.
    std::function<void()> before;
    int delta;
    // Reads the variable under test after the key press. It need not be the setting itself: the
    // countdown cases read the seconds derived from the hours.
    std::function<int()> value;
    int want;
    // Expected text of the row, for both the stored text and the label. They agree because these
    // cases have no label table to translate with.
    const char* text;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SettingsValueTest : public SettingsScreenTest,
                          public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SettingsValueTest, ChangesWithinItsLimits)
{
    const ValueCase& c = GetParam();
    board.write("/sys/devices/backlight.2/backlight/backlight.2/brightness", "");
    board.write("/sys/class/gpio/gpio90/value", "");
    auto s = build();
    if (c.before)
        c.before();
    // `before` changes the variables behind the screen's back, after build() has already made the
    // row texts, so the texts have to be made again before the key press.
    s->rebuildValues();
    // The highest row in the table is 14, so this walk from row 0 never wraps.
    for (int i = 0; i < c.row; ++i)
        s->moveCursor(1);
    s->changeValue(c.delta);
    EXPECT_EQ(c.value(), c.want);
    EXPECT_EQ(s->rowValues[c.row], QString::fromUtf8(c.text));
    // The window has only five labels, so the label is looked up by visibleRow: for row 8 that is
    // label 4.
    EXPECT_EQ(s->rowValueLabels[s->visibleRow]->text(), QString::fromUtf8(c.text));
    // A change must replace the text of its row; an added or dropped entry would shift the texts
    // of the rows after it.
    EXPECT_EQ(s->rowValues.size(), Settings::kRowCount);
}

int light() { return settingLight; }
int mode() { return settingsPlayMode(); }
int shutdownHours() { return autoShutdownHours; }
int backlightHours() { return autoBacklightHours; }

// The on/off rows toggle whichever key is pressed. The backlight level starts at 100, meaning
// never set, and either key takes it to 4; after that it stays within 1 to 4. Play mode steps
// through 3, 2, 0, 1 and back to 3, while values outside that cycle, such as 7 or -2, are left
// alone and shown as numbers. Hours are limited to 0 to 4, so 10 plus one becomes 4. The
// countdowns are hours times 3600: 2 hours plus one gives 10800 seconds.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsValueTest,
    ::testing::Values(
        ValueCase{"AutoplayOn", 0, nullptr, -1, [] { return int(settingAutoplay); }, 1, "开"},
        ValueCase{"AutoplayOff", 0, [] { settingAutoplay = 1; }, 1, [] { return int(settingAutoplay); }, 0, "关"},
        ValueCase{"BacklightNeverSetRight", 1, nullptr, 1, light, 4, "4"},
        ValueCase{"BacklightNeverSetLeft", 1, nullptr, -1, light, 4, "4"},
        ValueCase{"BacklightStaysAtFour", 1, [] { settingLight = 4; }, 1, light, 4, "4"},
        ValueCase{"BacklightStaysAtOne", 1, [] { settingLight = 1; }, -1, light, 1, "1"},
        ValueCase{"BacklightUp", 1, [] { settingLight = 2; }, 1, light, 3, "3"},
        ValueCase{"BacklightDown", 1, [] { settingLight = 3; }, -1, light, 2, "2"},
        ValueCase{"PlayModeThreeToTwo", 2, [] { setSettingsPlayMode(3); }, 1, mode, 2, "单曲循环"},
        ValueCase{"PlayModeTwoToZero", 2, [] { setSettingsPlayMode(2); }, -1, mode, 0, "全部循环"},
        ValueCase{"PlayModeZeroToOne", 2, nullptr, 1, mode, 1, "随机播放"},
        ValueCase{"PlayModeOneToThree", 2, [] { setSettingsPlayMode(1); }, -1, mode, 3, "顺序播放"},
        ValueCase{"PlayModeOutOfRangeStays", 2, [] { setSettingsPlayMode(7); }, 1, mode, 7, "7"},
        ValueCase{"PlayModeNegativeStays", 2, [] { setSettingsPlayMode(-2); }, -1, mode, -2, "-2"},
        ValueCase{"ShutdownUp", 3, nullptr, 1, shutdownHours, 1, "1h"},
        ValueCase{"ShutdownStaysAtFour", 3, [] { autoShutdownHours = 4; }, 1, shutdownHours, 4, "4h"},
        ValueCase{"ShutdownStaysAtZero", 3, nullptr, -1, shutdownHours, 0, "不关机"},
        ValueCase{"ShutdownFromTenHours", 3, [] { autoShutdownHours = 10; }, 1, shutdownHours, 4, "4h"},
        ValueCase{"ShutdownCountdown", 3, [] { autoShutdownHours = 2; }, 1, [] { return powerOffCountdown; }, 3 * 3600, "3h"},
        ValueCase{"BacklightOffStaysAtZero", 4, nullptr, -1, backlightHours, 0, "常亮"},
        ValueCase{"BacklightOffStaysAtFour", 4, [] { autoBacklightHours = 4; }, 1, backlightHours, 4, "4h"},
        ValueCase{"BacklightOffCountdown", 4, [] { autoBacklightHours = 1; }, -1, [] { return backlightOffCountdown; }, 0, "常亮"},
        ValueCase{"BacklightOffCountdownUp", 4, nullptr, 1, [] { return backlightOffCountdown; }, 3600, "1h"},
        ValueCase{"LanguageStaysAtZero", 5, nullptr, -1, [] { return settingLanguage; }, 0, ""},
        ValueCase{"LanguageStaysAtThree", 5, [] { settingLanguage = 3; }, 1, [] { return settingLanguage; }, 3, ""},
        ValueCase{"LanguageUp", 5, nullptr, 1, [] { return settingLanguage; }, 1, ""},
        ValueCase{"NetworkRowChangesNothing", 6, nullptr, 1, [] { return settingLanguage; }, 0, ""},
        ValueCase{"DigitOutOn", 7, nullptr, 1, [] { return settingDigitOut; }, 1, "on"},
        ValueCase{"DigitOutOff", 7, [] { settingDigitOut = 1; }, -1, [] { return settingDigitOut; }, 0, "Off"},
        ValueCase{"DigitOutOddValueTurnsOn", 7, [] { settingDigitOut = 5; }, 1, [] { return settingDigitOut; }, 1, "on"},
        ValueCase{"ExternalClockOn", 8, nullptr, 1, [] { return int(settingExternalClock); }, 1, "on"},
        ValueCase{"ExternalClockOff", 8, [] { settingExternalClock = 1; }, 1, [] { return int(settingExternalClock); }, 0, "Off"},
        ValueCase{"FormatRowChangesNothing", 9, nullptr, 1, [] { return int(settingAutoplay); }, 0, ""},
        ValueCase{"ServiceRowChangesNothing", 14, nullptr, -1, [] { return settingLight; }, 100, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// The level is 100 at first, so the first Right sets level 4, which writes 350. Two presses of
// Left then go through 3 to level 2, which writes 100. Comparing the whole file shows that each
// write replaces the previous one.
TEST_F(SettingsScreenTest, BacklightRowSetsTheBrightness)
{
    const std::string brightness =
        board.write("/sys/devices/backlight.2/backlight/backlight.2/brightness", "");
    auto s = build();
    s->moveCursor(1);
    s->changeValue(1);
    EXPECT_EQ(ScratchDir::read(brightness), "350\n");
    s->changeValue(-1);
    s->changeValue(-1);
    EXPECT_EQ(ScratchDir::read(brightness), "100\n");
}

// --- display ------------------------------------------------------------------

TEST_F(SettingsScreenTest, LanguageChangeShowsTheRowsInTheNewLanguage)
{
    // The table supplies the translations and also the text of the language row, which stays empty
    // without it.
    board.writeLabelTable();
    autoShutdownHours = 0;
    auto s = build();
    EXPECT_EQ(s->titleLabel->text(), QString::fromUtf8("系统设置"));
    EXPECT_EQ(s->rowNameLabels[0]->text(), QString::fromUtf8("开机播放"));
    // Five steps put the language row, row 5, on the last label, with rows 1 to 5 in the window.
    // The label indexes below follow from that: label 0 is the backlight, label 2 the automatic
    // power off.
    for (int i = 0; i < 5; ++i)
        s->moveCursor(1);
    ASSERT_EQ(s->currentRow, 5);
    EXPECT_EQ(s->rowValueLabels[4]->text(), QString::fromUtf8("中文"));
    s->changeValue(1);
    EXPECT_EQ(settingLanguage, 1);
    EXPECT_EQ(s->titleLabel->text(), QStringLiteral("System Settings"));
    EXPECT_EQ(shownNames(*s), (QStringList{QStringLiteral("Backlight"), QStringLiteral("Play mode"),
                                           QStringLiteral("Auto power off"),
                                           QStringLiteral("Backlight time"), QStringLiteral("Language")}));
    EXPECT_EQ(s->rowValueLabels[4]->text(), QStringLiteral("English"));
    EXPECT_EQ(s->rowValueLabels[2]->text(), QStringLiteral("Never"));
    // Numbers stay as they are.
    EXPECT_EQ(s->rowValueLabels[0]->text(), QStringLiteral("100"));
    // Two more presses go from language 1 through 2 to 3.
    s->changeValue(1);
    s->changeValue(1);
    EXPECT_EQ(s->rowNameLabels[4]->text(), QString::fromUtf8("언어"));
    EXPECT_EQ(s->rowValueLabels[4]->text(), QString::fromUtf8("한국어"));
    // The stored texts stay Chinese; only the labels are translated.
    EXPECT_EQ(s->rowValues[5], QString::fromUtf8("中文"));
}

TEST_F(SettingsScreenTest, StoredLanguageIsShownFromTheStart)
{
    board.writeLabelTable();
    board.write("/root/zelk/setting.conf", "language 2\nautoplay 1\nexternalClock 1\n");
    auto s = build();
    EXPECT_EQ(s->titleLabel->text(), QString::fromUtf8("システム設定"));
    EXPECT_EQ(s->rowNameLabels[0]->text(), QString::fromUtf8("自動再生"));
    EXPECT_EQ(s->rowValueLabels[0]->text(), QString::fromUtf8("オン"));
    // The on/off rows follow the language like the others.
    for (int i = 0; i < 8; ++i)
        s->moveCursor(1);
    EXPECT_EQ(s->rowValueLabels[s->visibleRow]->text(), QString::fromUtf8("オン"));
    // Set directly, without a key press, so the labels change only once refreshLabels() is called.
    settingLanguage = 1;
    s->refreshLabels();
    EXPECT_EQ(s->rowValueLabels[s->visibleRow]->text(), QStringLiteral("On"));
}

// A missing, unreadable or garbage settings file, or a short label table,
// still gives one value text per row.
struct BrokenCase {
    const char* name;
    const char* file;   // nullptr: no settings file
    int labelRows;      // -1 no label table
    // Expected texts of the first rows. The list may be shorter than the number of rows; rows past
    // its end are only counted, not compared.
    std::vector<const char*> values;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class SettingsBrokenTest : public SettingsScreenTest,
                           public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(SettingsBrokenTest, EveryRowHasAText)
{
    const BrokenCase& c = GetParam();
    // Both files must be in place before build(), which reads them.
    if (c.file != nullptr)
        board.write("/root/zelk/setting.conf", c.file);
    if (c.labelRows >= 0)
        board.writeLabelTable(c.labelRows);
    auto s = build();
    // Asserted rather than expected, since the loop below indexes rowValues and would run past the
    // end of a short list.
    ASSERT_EQ(s->rowValues.size(), Settings::kRowCount);
    ASSERT_EQ(s->rowNames.size(), Settings::kRowCount);
    for (size_t i = 0; i < c.values.size(); ++i)
        EXPECT_EQ(s->rowValues[int(i)], QString::fromUtf8(c.values[i])) << i;
    // 30 steps are two full turns of the 15 rows, so the highlight is back on row 0.
    for (int i = 0; i < 30; ++i)
        s->moveCursor(1);
    // The counter only sets the number of rounds. The highlight itself goes 0, 14, 13 and so on
    // down to 1, so each row gets exactly one key press.
    for (int row = 0; row < Settings::kRowCount; ++row) {
        s->changeValue(1);
        s->moveCursor(-1);
    }
    EXPECT_EQ(s->rowValues.size(), Settings::kRowCount);
}

// A bad value falls back to the default for the light level, where -3 gives 100, but an
// out-of-range play mode or shutdown time is kept and shown, as "9" and "10h". The language row
// has a text only when the table is long enough: 10 rows leave it empty, 44 rows fill it.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsBrokenTest,
    ::testing::Values(
        BrokenCase{"NoFileNoTable", nullptr, -1, {"关", "100", "全部循环", "不关机", "常亮", "", "", "关", "off"}},
        BrokenCase{"GarbageFile", "\x01\x02playmode banana\nlight -3\n\xff\xfe\n", 0,
                   {"关", "100", "全部循环", "不关机", "常亮", ""}},
        BrokenCase{"PlayModeOutOfRange", "playmode 9\nautoshutdown 10\n", -1,
                   {"关", "100", "9", "10h", "常亮"}},
        BrokenCase{"ShortLabelTable", "language 1\n", 10, {"关", "100", "全部循环", "不关机", "常亮", ""}},
        BrokenCase{"LabelTableWithLanguageRow", "", 44, {"关", "100", "全部循环", "不关机", "常亮", "中文"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsScreenTest, UnreadableSettingsFileKeepsTheDefaults)
{
    // A folder where the file should be cannot be read as a file.
    board.dir().mkdirs("root/zelk/setting.conf");
    auto s = build();
    EXPECT_EQ(settingLight, 100);
    EXPECT_EQ(s->rowValues[1], QStringLiteral("100"));
}

// --- saved and read back ----------------------------------------------------------

// Every row Left and Right change, changed from the menu, saved, and read
// back by a new screen as the front panel does after a restart.
TEST_F(SettingsScreenTest, EveryRowChangedIsSavedAndReadBack)
{
    board.writeLabelTable();
    board.write("/sys/devices/backlight.2/backlight/backlight.2/brightness", "");
    board.write("/sys/class/gpio/gpio90/value", "1");
    auto s = build();
    // Row: the keys pressed on it.
    const std::vector<std::pair<int, std::vector<int>>> presses = {
        {0, {1}}, {1, {-1, -1, -1}}, {2, {1, 1}}, {3, {1, 1, 1}}, {4, {1, 1}},
        {5, {1, 1}}, {7, {1}}, {8, {-1}}};
    // The rows are listed in rising order, so the walk down reaches each of them without wrapping.
    // Traced through: the light goes from 100 to 4, 3 and 2, play mode from 0 to 1 and 3, the
    // hours up to 3 and 2, the language to 2, and the single presses switch their rows on.
    for (const auto& [row, keys] : presses) {
        while (s->currentRow != row)
            s->moveCursor(1);
        for (int key : keys)
            s->changeValue(key);
    }
    ASSERT_EQ(saveSettings(), 0);
    const std::string text = ScratchDir::read(board.file("/root/zelk/setting.conf"));
    // The exact text fixes the order and spelling of the keys. Settings that have no value yet,
    // such as ip, are still written as the key and a space.
    EXPECT_EQ(text, "autoplay 1\nplaymode 3\nlight 2\nautoshutdown 3\ndhcpFLAG 0\nip \nnetmask \n"
                    "autobacklight 2\nvolumn 0\nlanguage 2\ndigitout 1\ngateway \n"
                    "networkprrefer 0\nexternalClock 1\n");
    // Copied before the first screen is destroyed, to compare with the texts the second one makes
    // from the file.
    const QStringList before = s->rowValues;
    s.reset();

    // The restart: every value back to its start value, then read again.
    resetSettingsToDefaults();
    auto again = build();
    EXPECT_EQ(settingAutoplay, 1);
    EXPECT_EQ(settingLight, 2);
    EXPECT_EQ(settingsPlayMode(), 3);
    EXPECT_EQ(autoShutdownHours, 3);
    // The countdown is not in the file; it has to be worked out again from the 3 stored hours.
    EXPECT_EQ(powerOffCountdown, 3 * 3600);
    EXPECT_EQ(autoBacklightHours, 2);
    EXPECT_EQ(settingLanguage, 2);
    EXPECT_EQ(settingDigitOut, 1);
    EXPECT_EQ(settingExternalClock, 1);
    EXPECT_EQ(gpioValue(), "0");
    EXPECT_EQ(again->rowValues, before);
}

// --- external clock ---------------------------------------------------------------

TEST_F(SettingsScreenTest, ExternalClockDrivesGpio90)
{
    // The pin is inverted: setting 1 writes "0" and setting 0 writes "1". readExternalClockGpio()
    // returns the level of the pin, isExternalClockOn() the state of the clock, so the two results
    // are opposite in both halves of this test.
    const std::string value = board.write("/sys/class/gpio/gpio90/value", "1\n");
    settingExternalClock = 1;
    applyExternalClock();
    EXPECT_EQ(ScratchDir::read(value), "0");
    EXPECT_EQ(readExternalClockGpio(), 0);
    EXPECT_EQ(isExternalClockOn(), 1);
    settingExternalClock = 0;
    applyExternalClock();
    EXPECT_EQ(ScratchDir::read(value), "1");
    EXPECT_EQ(readExternalClockGpio(), 1);
    EXPECT_EQ(isExternalClockOn(), 0);
}

TEST_F(SettingsScreenTest, ExternalClockFollowsTheStoredSettingAndTheRow)
{
    // The pin starts at 1, so the "0" found after build() shows that the constructor applied the
    // stored setting. The key press on row 8 then switches the clock off and the pin back to 1.
    const std::string value = board.write("/sys/class/gpio/gpio90/value", "1\n");
    board.write("/root/zelk/setting.conf", "externalClock 1\n");
    auto s = build();
    EXPECT_EQ(ScratchDir::read(value), "0");
    for (int i = 0; i < 8; ++i)
        s->moveCursor(1);
    s->changeValue(1);
    EXPECT_EQ(ScratchDir::read(value), "1");
    EXPECT_EQ(readExternalClockGpio(), 1);
}

TEST_F(SettingsScreenTest, UnreadableGpioReadsAsZero)
{
    // With a pin present this setting would write 1, so the 0 read back is the result for a pin
    // that cannot be read.
    settingExternalClock = 0;
    applyExternalClock(); // no pin: reported and ignored
    EXPECT_EQ(readExternalClockGpio(), 0);
}

} // namespace
