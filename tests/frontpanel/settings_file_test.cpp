// sanitizer: no-thread the interrupted-save case runs this binary as a QProcess child
// The settings file: reading a table of file texts (missing, garbage, CRLF,
// no final newline, duplicates, huge numbers, the odd key rules), the exact
// 14 lines written, round trips, the backlight, failed and interrupted saves.
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "ScratchDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char* const kDefaultText = "autoplay 0\nplaymode 0\nlight 100\nautoshutdown 0\ndhcpFLAG 0\n"
                                 "ip \nnetmask \nautobacklight 0\nvolumn 0\nlanguage 0\n"
                                 "digitout 0\ngateway \nnetworkprrefer 0\nexternalClock 0\n";

const char* const kBacklight = "sys/devices/backlight.2/backlight/backlight.2/brightness";

struct Values {
    int autoplay = 0;
    int playmode = 0;
    int light = 100;
    int autoshutdown = 0;
    int powerOff = 5000;
    int autobacklight = 0;
    int dhcp = 0;
    std::string ip, netmask, gateway;
    int volume = 0;
    int language = 0;
    int digitout = 0;
    int externalClock = 0;
    int wired = 1;
};

Values current()
{
    Values v;
    v.autoplay = settingAutoplay;
    v.playmode = settingsPlayMode();
    v.light = settingLight;
    v.autoshutdown = autoShutdownHours;
    v.powerOff = powerOffCountdown;
    v.autobacklight = autoBacklightHours;
    v.dhcp = settingDhcp;
    v.ip = settingIp.toStdString();
    v.netmask = settingNetmask.toStdString();
    v.gateway = settingGateway.toStdString();
    v.volume = settingVolume;
    v.language = settingLanguage;
    v.digitout = settingDigitOut;
    v.externalClock = settingExternalClock;
    v.wired = preferWired;
    return v;
}

void expectValues(const Values& got, const Values& want)
{
    EXPECT_EQ(got.autoplay, want.autoplay);
    EXPECT_EQ(got.playmode, want.playmode);
    EXPECT_EQ(got.light, want.light);
    EXPECT_EQ(got.autoshutdown, want.autoshutdown);
    EXPECT_EQ(got.powerOff, want.powerOff);
    EXPECT_EQ(got.autobacklight, want.autobacklight);
    EXPECT_EQ(got.dhcp, want.dhcp);
    EXPECT_EQ(got.ip, want.ip);
    EXPECT_EQ(got.netmask, want.netmask);
    EXPECT_EQ(got.gateway, want.gateway);
    EXPECT_EQ(got.volume, want.volume);
    EXPECT_EQ(got.language, want.language);
    EXPECT_EQ(got.digitout, want.digitout);
    EXPECT_EQ(got.externalClock, want.externalClock);
    EXPECT_EQ(got.wired, want.wired);
    EXPECT_EQ(preferWireless, want.wired ? 0 : 1);
}

class BoardFixture : public ::testing::Test {
protected:
    BoardFixture() : env_("BOARD_ROOT", dir_.path())
    {
        dir_.mkdirs("root/zelk");
        dir_.write(kBacklight, "");
        resetSettingsToDefaults();
        backlightOffCountdown = 5000;
    }
    ~BoardFixture() override { resetSettingsToDefaults(); }

    std::string settingsFile() const { return dir_.file("root/zelk/setting.conf"); }
    std::string backlight() const { return ScratchDir::read(dir_.file(kBacklight)); }

    ScratchDir dir_;
    ScopedEnv env_;
};

struct FileCase {
    const char* name;
    std::optional<std::string> text; // nullopt: no file
    Values want;
    std::string brightness; // what the backlight file holds after loading
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

Values with(std::function<void(Values&)> change)
{
    Values v;
    change(v);
    return v;
}

class SettingsFileTest : public BoardFixture, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SettingsFileTest, LoadsThenRoundTrips)
{
    const FileCase& c = GetParam();
    if (c.text)
        dir_.write("root/zelk/setting.conf", *c.text);
    EXPECT_EQ(loadSettings(), c.text ? 0 : -1);
    expectValues(current(), c.want);
    EXPECT_EQ(backlight(), c.brightness);
    EXPECT_EQ(backlightOffCountdown, 5000); // reading the file never sets it

    // What is saved reads back to the same values and saves to the same text.
    ASSERT_EQ(saveSettings(), 0);
    const std::string saved = ScratchDir::read(settingsFile());
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 14);
    resetSettingsToDefaults();
    ASSERT_EQ(loadSettings(), 0);
    Values again = c.want;
    again.powerOff = hoursToSeconds(again.autoshutdown); // the saved file has the line
    expectValues(current(), again);
    ASSERT_EQ(saveSettings(), 0);
    EXPECT_EQ(ScratchDir::read(settingsFile()), saved);
}

const std::string kFull = "autoplay 1\nplaymode 2\nlight 3\nautoshutdown 2\ndhcpFLAG 0\n"
                          "ip 192.168.1.20\nnetmask 255.255.255.0\nautobacklight 1\nvolumn 55\n"
                          "language 1\ndigitout 1\ngateway 192.168.1.1\nnetworkprrefer 1\n"
                          "externalClock 1\n";

Values fullValues()
{
    return with([](Values& v) {
        v.autoplay = 1;
        v.playmode = 2;
        v.light = 3;
        v.autoshutdown = 2;
        v.powerOff = 7200;
        v.autobacklight = 1;
        v.ip = "192.168.1.20";
        v.netmask = "255.255.255.0";
        v.gateway = "192.168.1.1";
        v.volume = 55;
        v.language = 1;
        v.digitout = 1;
        v.externalClock = 1;
        v.wired = 0;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTest,
    ::testing::Values(
        FileCase{"Missing", std::nullopt, Values(), ""},
        FileCase{"Empty", std::string(), Values(), ""},
        FileCase{"Full", kFull, fullValues(), "200\n"},
        FileCase{"Crlf",
                 std::string("ip 10.0.0.2\r\nlight 4\r\nvolumn 7\r\ngateway 10.0.0.1\r\n"),
                 with([](Values& v) {
                     v.ip = "10.0.0.2";
                     v.light = 4;
                     v.volume = 7;
                     v.gateway = "10.0.0.1";
                 }),
                 "350\n"},
        FileCase{"NoFinalNewline", std::string("volumn 42\nnetmask 255.0.0.0"),
                 with([](Values& v) {
                     v.volume = 42;
                     v.netmask = "255.0.0.0";
                 }),
                 ""},
        FileCase{"Garbage", std::string("\x01\x02\xff\xfe garbage\n\n   \nvolume 9\n[section]\n"),
                 Values(), ""},
        FileCase{"DuplicateKeysLastWins",
                 std::string("volumn 10\nlight 1\nvolumn 20\nlight 2\nip 1.1.1.1\nip 2.2.2.2\n"),
                 with([](Values& v) {
                     v.volume = 20;
                     v.light = 2;
                     v.ip = "2.2.2.2";
                 }),
                 "100\n"},
        FileCase{"HugeNumbers",
                 std::string("volumn 99999999999999999999\nautoshutdown 1000000\nlanguage -7\n"),
                 with([](Values& v) {
                     v.volume = 0;
                     v.autoshutdown = 1000000;
                     v.powerOff = INT_MAX;
                     v.language = -7;
                 }),
                 ""},
        FileCase{"HugeNegativeHours", std::string("autoshutdown -1000000\n"),
                 with([](Values& v) {
                     v.autoshutdown = -1000000;
                     v.powerOff = INT_MIN;
                 }),
                 ""},
        FileCase{"LightZeroIsUnset", std::string("light 0\n"), Values(), ""},
        FileCase{"LightNegativeIsUnset", std::string("light -3\n"), Values(), ""},
        FileCase{"LightWithoutNumber", std::string("light\n"), Values(), ""},
        FileCase{"LightNotANumber", std::string("light bright\n"), Values(), ""},
        FileCase{"LightSeparatorEatsDigit", std::string("light5\n"), Values(), ""},
        FileCase{"FlagsFromAnyNonZero",
                 std::string("autoplay 5\ndhcpFLAG -1\nnetworkprrefer 2\nexternalClock 9\n"),
                 with([](Values& v) {
                     v.autoplay = 1;
                     v.dhcp = 1;
                     v.wired = 0;
                     v.externalClock = 1;
                 }),
                 ""},
        FileCase{"ExternalClockRightAfterKey", std::string("externalClock1\n"),
                 with([](Values& v) { v.externalClock = 1; }), ""},
        FileCase{"IpPrefixMatchesAnyLine", std::string("ipv4 10.1.2.3\n"),
                 with([](Values& v) { v.ip = "4 10.1.2.3"; }), ""},
        FileCase{"KeyAloneGivesEmptyValue", std::string("ip 1.2.3.4\nip\ngateway\nvolumn\n"),
                 Values(), ""},
        FileCase{"KeyAloneNoNewline", std::string("netmask"), Values(), ""},
        FileCase{"IndentedLineIsNoKey", std::string(" volumn 5\n"), Values(), ""},
        FileCase{"NumbersWithSpaces", std::string("volumn   33  \nplaymode\t7\n"),
                 with([](Values& v) {
                     v.volume = 33;
                     v.playmode = 7;
                 }),
                 ""},
        FileCase{"BacklightHoursDoNotArmCountdown", std::string("autobacklight 2\n"),
                 with([](Values& v) { v.autobacklight = 2; }), ""},
        FileCase{"LongLine", "ip " + std::string(500, '9') + "\nvolumn 3\n",
                 with([](Values& v) {
                     v.ip = std::string(500, '9');
                     v.volume = 3;
                 }),
                 ""}),
    [](const ::testing::TestParamInfo<FileCase>& p) { return std::string(p.param.name); });

TEST_F(BoardFixture, DefaultsSaveTheFourteenLines)
{
    ASSERT_EQ(saveSettings(), 0);
    EXPECT_EQ(ScratchDir::read(settingsFile()), kDefaultText);
}

TEST_F(BoardFixture, ValuesSaveInTheirOrderAndFormat)
{
    settingAutoplay = 1;
    setPlayModeAccess([] { return 3; }, [](int) {});
    settingLight = 2;
    autoShutdownHours = 4;
    settingDhcp = 1;
    settingIp = QStringLiteral("192.168.0.9");
    settingNetmask = QStringLiteral("255.255.0.0");
    autoBacklightHours = 3;
    settingVolume = 100;
    settingLanguage = 2;
    settingDigitOut = 1;
    settingGateway = QStringLiteral("192.168.0.1\nlight 4"); // no line break gets through
    preferWired = 0;
    preferWireless = 1;
    settingExternalClock = 1;
    const int rc = saveSettings();
    setPlayModeAccess(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ScratchDir::read(settingsFile()),
              "autoplay 1\nplaymode 3\nlight 2\nautoshutdown 4\ndhcpFLAG 1\nip 192.168.0.9\n"
              "netmask 255.255.0.0\nautobacklight 3\nvolumn 100\nlanguage 2\ndigitout 1\n"
              "gateway 192.168.0.1light 4\nnetworkprrefer 1\nexternalClock 1\n");
}

TEST_F(BoardFixture, BacklightLevels)
{
    const struct {
        int level;
        int rc;
        const char* written; // nullptr: untouched
    } cases[] = {{0, 0, "0\n"},   {1, 0, "50\n"}, {2, 0, "100\n"}, {3, 0, "200\n"},
                 {4, 0, "350\n"}, {5, 1, nullptr}, {100, 1, nullptr}, {-1, 1, nullptr}};
    for (const auto& c : cases) {
        dir_.write(kBacklight, "untouched");
        EXPECT_EQ(setBacklight(c.level), c.rc) << c.level;
        EXPECT_EQ(backlight(), c.written != nullptr ? c.written : "untouched") << c.level;
    }
    ::unlink(dir_.file(kBacklight).c_str());
    ::rmdir((dir_.path() + "/sys/devices/backlight.2/backlight/backlight.2").c_str());
    EXPECT_EQ(setBacklight(2), -1);
}

TEST_F(BoardFixture, FailedSaveIsReportedAndKeepsTheOldFile)
{
    // The data folder is a file: nothing can be created in it.
    ScratchDir other;
    ScopedEnv env("BOARD_ROOT", other.path());
    other.write("root/zelk", "not a folder");
    EXPECT_LT(saveSettings(), 0);
    EXPECT_EQ(ScratchDir::read(other.file("root/zelk")), "not a folder");

    // The settings file is a folder: the rename fails and the folder stays.
    ScratchDir third;
    ScopedEnv env3("BOARD_ROOT", third.path());
    third.mkdirs("root/zelk/setting.conf/inside");
    EXPECT_LT(saveSettings(), 0);
    EXPECT_TRUE(ScratchDir::exists(third.file("root/zelk/setting.conf/inside")));
    const QStringList left = QDir(QString::fromStdString(third.file("root/zelk"))).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("setting.conf")}); // no temporary file left
}

// Run as a child by InterruptedSaveLeavesOldOrNew: saves two versions in
// turn, announcing each finished save, until it is killed.
TEST(SettingsSaveChild, SavesUntilKilled)
{
    if (std::getenv("SETTINGS_SAVE_CHILD") == nullptr)
        GTEST_SKIP() << "only as the child of InterruptedSaveLeavesOldOrNew";
    for (int i = 0; i < 1000000; ++i) {
        resetSettingsToDefaults();
        if (i % 2 == 0) {
            settingVolume = 77;
            settingIp = QStringLiteral("10.9.8.7");
        }
        ASSERT_EQ(saveSettings(), 0);
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
}

TEST_F(BoardFixture, InterruptedSaveLeavesOldOrNew)
{
    resetSettingsToDefaults();
    const std::string plain = settingsFileText().toStdString();
    settingVolume = 77;
    settingIp = QStringLiteral("10.9.8.7");
    const std::string changed = settingsFileText().toStdString();
    resetSettingsToDefaults();
    dir_.write("root/zelk/setting.conf", plain);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SETTINGS_SAVE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("BOARD_ROOT"), QString::fromStdString(dir_.path()));
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SettingsSaveChild.SavesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(20000));
        // Kill it after a different number of saves each round, wherever it is.
        const QByteArray mark = "saved " + QByteArray::number(round * 7 + 1);
        QByteArray out;
        ASSERT_TRUE(processEventsUntil(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains(mark) || child.state() == QProcess::NotRunning;
            },
            30000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_TRUE(out.contains(mark)) << out.constData();
        const std::string now = ScratchDir::read(settingsFile());
        EXPECT_TRUE(now == plain || now == changed) << "round " << round << ":\n" << now;
    }
}

} // namespace
