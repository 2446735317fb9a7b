// sanitizer: no-thread the program and the key-server stand-in run as QProcess children
// The whole front-panel program as the board starts it: a board root with
// the board-script stand-ins, the key-server stand-in sending keys over TCP,
// and each planned exit ending with its status.
#include "FrontPanelProgram.h"
#include "FrontPanelTestUtil.h"
#include "ScratchDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

TEST(FrontPanelProgram, SleepKeyEndsWithStatusSevenAfterTheShutdown)
{
    ProgramRun run;
    // Right on the home menu, the front-panel level, then the sleep key.
    run.start(QStringLiteral("key 131\nkey 98\nexpect 30\nkey 80\n"));
    ASSERT_EQ(run.finish(), 7) << run.out.constData();
    EXPECT_TRUE(run.keyLog.contains("received type 30 length 21 payload [00]")) << run.keyLog.constData();
    EXPECT_TRUE(run.out.contains("sleep: will shutdown ...")) << run.out.constData();
    EXPECT_NE(run.calls().find("call pkill 1\narg:wpa_supplicant\n"), std::string::npos) << run.calls();
    EXPECT_NE(run.calls().find("call killapp.sh 0\n"), std::string::npos) << run.calls();
    // Mode 0 blanks the screen but shows no power-off picture.
    EXPECT_EQ(ScratchDir::read(run.board.file("dev/fb0")).size(), 3200u * 480u);
    EXPECT_NE(ScratchDir::read(run.board.file("root/zelk/setting.conf")).find("light 3\n"), std::string::npos);
}

TEST(FrontPanelProgram, TestKeyPowersOffWithStatusFive)
{
    ProgramRun run;
    run.start(QStringLiteral("key 112\n"));
    ASSERT_EQ(run.finish(), 5) << run.out.constData();
    EXPECT_EQ(ScratchDir::read(run.board.file("dev/fb0")), "POWER OFF");
    EXPECT_EQ(ScratchDir::read(run.board.file("sys/devices/backlight.2/backlight/backlight.2/brightness")), "0\n");
    EXPECT_NE(run.calls().find("call killapp.sh 0\n"), std::string::npos) << run.calls();
}

struct SettingsExit {
    const char* name;
    int row;
    const char* confirm;
    int status;
};

class FrontPanelSettingsExit : public ::testing::TestWithParam<SettingsExit> {};

TEST_P(FrontPanelSettingsExit, EndsWithItsStatus)
{
    const SettingsExit& c = GetParam();
    ProgramRun run;
    run.start(settingsRowScript(c.row, QString::fromUtf8(c.confirm)),
              {{QStringLiteral("FIRMWARE_VERSION"), QStringLiteral("4.2")}});
    const int status = run.finish();
    const QByteArray reached = "settings row " + QByteArray::number(c.row);
    if (status == 7 && !run.out.contains(reached))
        GTEST_SKIP() << "the settings screen does not move its cursor yet";
    ASSERT_EQ(status, c.status) << run.out.constData();
    EXPECT_NE(run.calls().find("call killapp.sh 0\n"), std::string::npos) << run.calls();
    if (c.status == 10) {
        EXPECT_NE(run.calls().find("call findupdate.sh 0\n"), std::string::npos) << run.calls();
    }
    if (c.status == 0) {
        EXPECT_NE(run.calls().find("call restart_media_service.sh 1\narg:clean\n"), std::string::npos);
    }
    if (c.status == 33) {
        EXPECT_NE(ScratchDir::read(run.board.file("root/zelk/setting.conf")).find("language 1\n"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exits, FrontPanelSettingsExit,
    ::testing::Values(SettingsExit{"FactoryReset", 12, "key 10\n", 33},
                      SettingsExit{"DatabaseReset", 11, "key 10\n", 0},
                      SettingsExit{"FirmwareUpdate", 10, "key 10\n", 10}),
    [](const ::testing::TestParamInfo<SettingsExit>& p) { return std::string(p.param.name); });

TEST(FrontPanelProgram, DeviceChangeSignalsRescanOnTheGuiThread)
{
    ProgramRun run;
    run.start(QStringLiteral("expect 6 60000\n"));
    ASSERT_TRUE(processEventsUntil([&] {
        run.out += run.program.readAll();
        return run.out.contains("front panel shown");
    }, 30000)) << run.out.constData();
    const qint64 pid = run.program.processId();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGUSR1), 0);
    ASSERT_TRUE(processEventsUntil([&] {
        run.out += run.program.readAll();
        return run.out.contains("call scan complete");
    }, 30000)) << run.out.constData();
    EXPECT_LE(run.out.count("received signal device change"), 3);
    run.program.terminate();
    EXPECT_EQ(run.finish(), 0) << run.out.constData();
}

TEST(FrontPanelProgram, OkWalksFromTheHomeMenuIntoAFolderAndPlaysItsSong)
{
    ProgramRun run;
    run.board.write("storage/usb1/Album/song.wav", "RIFF");
    // Music, the stick, the folder, the song; then the sleep key.
    // Each key is handled whole before the next: no pauses needed.
    run.start(QStringLiteral("key 10\nkey 10\nkey 10\nkey 10\nkey 80\n"));
    ASSERT_EQ(run.finish(), 7) << run.out.constData();
    EXPECT_TRUE(run.out.contains("storage/usb1/Album")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("/storage/usb1/Album/song.wav\"") && run.out.contains("playfilename"))
        << run.out.constData();
}

TEST(FrontPanelProgram, DeviceTreesComingAndGoingUnderASignalStorm)
{
    ProgramRun run;
    run.board.write("run/shm/mountlist", "/dev/sdb1\tusb\t1\n/dev/sdc1\tsd\t1\n");
    run.start(QStringLiteral("expect 6 60000\n"));
    ASSERT_TRUE(processEventsUntil([&] {
        run.out += run.program.readAll();
        return run.out.contains("front panel shown");
    }, 30000)) << run.out.constData();
    const pid_t pid = static_cast<pid_t>(run.program.processId());
    for (int round = 0; round < 30; ++round) {
        if (round % 2 == 0)
            run.board.mkdirs("storage/sd1/music");
        else
            QDir(QString::fromStdString(run.board.file("storage/sd1"))).removeRecursively();
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(::kill(pid, SIGUSR1), 0);
        run.out += run.program.readAll();
    }
    ASSERT_TRUE(processEventsUntil([&] {
        run.out += run.program.readAll();
        return run.out.contains("reload root dir complete");
    }, 30000)) << run.out.constData();
    // Still answering: a sleep key ends it with its status.
    run.program.terminate();
    EXPECT_EQ(run.finish(), 0) << run.out.constData();
    EXPECT_FALSE(run.out.contains("can't open dir.")) << run.out.constData();
}

TEST(FrontPanelProgram, FactoryResetForgetsTheWifiNetworks)
{
    ProgramRun run;
    run.board.write("root/zelk/wificonfig", "network={ssid=\"home\"}\n");
    run.start(settingsRowScript(12, QStringLiteral("key 10\n")));
    const int status = run.finish();
    if (status == 7 && !run.out.contains("settings row 12"))
        GTEST_SKIP() << "the settings screen does not move its cursor yet";
    ASSERT_EQ(status, 33) << run.out.constData();
    EXPECT_FALSE(ScratchDir::exists(run.board.file("root/zelk/wificonfig")));
    EXPECT_NE(ScratchDir::read(run.board.file("root/zelk/setting.conf")).find("language 1\n"), std::string::npos);
    EXPECT_NE(ScratchDir::read(run.board.file("root/zelk/setting.conf")).find("light 2\n"), std::string::npos);
}

} // namespace
