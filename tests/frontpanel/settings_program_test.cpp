// sanitizer: no-thread the program and the key-server stand-in run as QProcess children
// Every settings row that Left/Right changes, changed through the key-server
// stand-in in the real front-panel program: leaving the settings menu and
// the sleep key write each value into the settings file, and a second start
// of the program on the same board reads them all back.
#include "FrontPanelProgram.h"
#include "ScratchDir.h"

#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using namespace programkeys;

struct RowChange {
    int row;
    std::initializer_list<int> keys; // Left/Right on the row
    const char* before;              // its line in the file the board starts with
    const char* after;               // its line once changed
};

// Each row moves away from a value set in the starting file, so a value
// dropped on the way shows as the old line or a start-up default.
const RowChange kChanges[] = {
    {0, {kRight}, "autoplay 0\n", "autoplay 1\n"},
    {1, {kLeft}, "light 3\n", "light 2\n"},
    {2, {kLeft}, "playmode 3\n", "playmode 2\n"},
    {3, {kRight, kRight}, "autoshutdown 1\n", "autoshutdown 3\n"},
    {4, {kLeft}, "autobacklight 2\n", "autobacklight 1\n"},
    {5, {kRight}, "language 1\n", "language 2\n"},
    // Row 6 (network) and rows 9 to 14 open a screen or run an action.
    {7, {kRight}, "digitout 0\n", "digitout 1\n"},
    {8, {kLeft}, "externalClock 0\n", "externalClock 1\n"},
};

const std::string kGpio90 = "sys/class/gpio/gpio90/value";

TEST(SettingsProgram, EveryRowChangedWithLeftRightIsSavedAndReadBack)
{
    ProgramRun run;
    std::string file;
    for (const RowChange& c : kChanges)
        file += c.before;
    // Settings the menu does not change come back as they were.
    file += "volumn 20\ndhcpFLAG 0\nip 192.168.1.20\nnetmask 255.255.255.0\ngateway 192.168.1.1\n"
            "networkprrefer 0\n";
    run.board.write("root/zelk/setting.conf", file);
    // The pin selects the internal clock when high.
    run.board.write(kGpio90, "1");

    QString script = settingsMenuScript();
    int row = 0;
    for (const RowChange& c : kChanges) {
        for (; row < c.row; ++row)
            script += keyScript({kDown});
        for (int key : c.keys)
            script += keyScript({key});
    }
    // Back to the home menu saves; the sleep key saves again and ends.
    script += keyScript({kBack, kSleep});
    run.start(script);
    ASSERT_EQ(run.finish(), 7) << run.out.constData();
    ASSERT_TRUE(run.out.contains("settings row 8")) << run.out.constData();
    EXPECT_GE(run.out.count("savesettings 192.168.1.20 255.255.255.0"), 2) << run.out.constData();

    const std::string saved = run.settingsFile();
    for (const RowChange& c : kChanges) {
        EXPECT_NE(saved.find(c.after), std::string::npos) << "row " << c.row << ":\n" << saved;
        EXPECT_EQ(saved.find(c.before), std::string::npos) << "row " << c.row << ":\n" << saved;
    }
    for (const char* kept : {"volumn 20\n", "dhcpFLAG 0\n", "ip 192.168.1.20\n", "netmask 255.255.255.0\n",
                             "gateway 192.168.1.1\n", "networkprrefer 0\n"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept << "\n" << saved;
    EXPECT_EQ(ScratchDir::read(run.board.file(kGpio90)), "0");

    // Second start on the same board: nothing is changed, so the file the
    // sleep key writes holds exactly what was read; the clock pin follows
    // the stored setting from start-up on.
    run.board.write(kGpio90, "1");
    run.start(keyScript({kSleep}));
    ASSERT_EQ(run.finish(), 7) << run.out.constData();
    EXPECT_TRUE(run.out.contains("setform init over")) << run.out.constData();
    EXPECT_EQ(run.settingsFile(), saved);
    EXPECT_EQ(ScratchDir::read(run.board.file(kGpio90)), "0");
}

} // namespace
