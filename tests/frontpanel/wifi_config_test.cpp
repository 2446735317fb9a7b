// sanitizer: no-thread the connect thread hands its result over by a queued signal
// The Wi-Fi file: readers over a table of file texts, the atomic owner-only
// writer, the connect thread's hand-over to the GUI thread, the scan through
// the command runner, and no password in any log line.
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "LogCapture.h"
#include "RecordingCommandRunner.h"
#include "ScratchDir.h"
#include "WifiConfig.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> networks;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class WifiReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WifiReadTest, Networks)
{
    const ReadCase& c = GetParam();
    QStringList ssids{QStringLiteral("kept")};
    QStringList passwords{QStringLiteral("kept-pw")};
    parseWifiConfig(QByteArray::fromStdString(c.text), &ssids, &passwords);
    ASSERT_EQ(ssids.size(), static_cast<int>(c.networks.size()) + 1);
    ASSERT_EQ(passwords.size(), ssids.size());
    EXPECT_EQ(ssids[0], QStringLiteral("kept")); // appended, not replaced
    for (size_t i = 0; i < c.networks.size(); ++i) {
        EXPECT_EQ(ssids[static_cast<int>(i) + 1].toStdString(), c.networks[i].first) << i;
        EXPECT_EQ(passwords[static_cast<int>(i) + 1].toStdString(), c.networks[i].second) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WifiReadTest,
    ::testing::Values(
        ReadCase{"OneLine", "HomeNet:secret123\n", {{"HomeNet", "secret123"}}},
        ReadCase{"NoFinalNewline", "HomeNet:secret123", {{"HomeNet", "secret123"}}},
        ReadCase{"Crlf", "HomeNet:secret123\r\n", {{"HomeNet", "secret123"}}},
        ReadCase{"NoColon", "HomeNet secret\n", {}},
        ReadCase{"LeadingColon", ":secret\n", {}},
        ReadCase{"ColonInPassword", "Office:pa:ss:word\n", {{"Office", "pa:ss:word"}}},
        ReadCase{"EmptyPassword", "OpenNet:\n", {{"OpenNet", ""}}},
        ReadCase{"SpacesKept", "My Home Net: spaced pw \n", {{"My Home Net", " spaced pw "}}},
        ReadCase{"Utf8", "Café☕ 5G:pässwörd€\n", {{"Café☕ 5G", "pässwörd€"}}},
        ReadCase{"LongLine", std::string(200, 's') + ":" + std::string(300, 'p') + "\n",
                 {{std::string(200, 's'), std::string(300, 'p')}}},
        ReadCase{"SeveralLines", "a:1\n\nnocolon\nb:2\n:x\nc:3\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        ReadCase{"Empty", "", {}},
        ReadCase{"Binary", std::string("\x00\x01:\xff\n", 5), {{std::string("\x00\x01", 2), "\xef\xbf\xbd"}}}),
    [](const ::testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

class WifiFileTest : public ::testing::Test {
protected:
    WifiFileTest() : env_("BOARD_ROOT", dir_.path())
    {
        dir_.mkdirs("root/zelk");
        dir_.mkdirs("run/shm");
        savedSsids.clear();
        savedPasswords.clear();
        wifiScanList.clear();
        currentSsid.clear();
        lastConnectSsid.clear();
        wifiPassword.clear();
    }
    ~WifiFileTest() override
    {
        savedSsids.clear();
        savedPasswords.clear();
        wifiScanList.clear();
    }
    std::string wifiFile() const { return dir_.file("root/zelk/wificonfig"); }

    ScratchDir dir_;
    ScopedEnv env_;
};

TEST_F(WifiFileTest, WriteIsOneLineOwnerOnlyAndReadsBack)
{
    const mode_t oldMask = ::umask(0);
    const int rc = writeWifiConfig(QStringLiteral("Café Net"), QStringLiteral("p:ss wörd"));
    ::umask(oldMask);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(ScratchDir::read(wifiFile()), "Café Net:p:ss wörd\n");
    struct stat st;
    ASSERT_EQ(::stat(wifiFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(writeWifiConfig(QStringLiteral("Second"), QStringLiteral("pw2")), 0);
    EXPECT_EQ(ScratchDir::read(wifiFile()), "Second:pw2\n"); // replaced whole
    EXPECT_EQ(readWifiConfig(), 1);
    EXPECT_EQ(savedSsids, QStringList{QStringLiteral("Second")});
    EXPECT_EQ(savedPasswords, QStringList{QStringLiteral("pw2")});
    EXPECT_EQ(readWifiConfig(), 1); // appends again
    EXPECT_EQ(savedSsids.size(), 2);
}

TEST_F(WifiFileTest, UnstorableNetworksAreRefusedAndTheFileKept)
{
    ASSERT_EQ(writeWifiConfig(QStringLiteral("Home"), QStringLiteral("pw")), 0);
    const struct {
        const char* ssid;
        const char* password;
    } bad[] = {{"", "pw"}, {"a:b", "pw"}, {"two\nlines", "pw"}, {"cr\r", "pw"},
               {"Home", "pw\nnetworkprrefer 1"}};
    for (const auto& b : bad) {
        EXPECT_EQ(writeWifiConfig(QString::fromUtf8(b.ssid), QString::fromUtf8(b.password)), -1)
            << b.ssid;
    }
    EXPECT_EQ(ScratchDir::read(wifiFile()), "Home:pw\n");

    ScratchDir broken;
    ScopedEnv env("BOARD_ROOT", broken.path());
    broken.write("root/zelk", "a file, not a folder");
    EXPECT_EQ(writeWifiConfig(QStringLiteral("Home"), QStringLiteral("pw")), -2);
}

TEST_F(WifiFileTest, MissingFileLeavesListsAndCurrentNetwork)
{
    EXPECT_EQ(readWifiConfig(), -1);
    EXPECT_TRUE(savedSsids.isEmpty());
    currentSsid = QStringLiteral("before");
    lastConnectSsid = QStringLiteral("stale");
    wifiConnectThread thread;
    bool done = false;
    QObject::connect(&thread, &wifiConnectThread::connectPrepared, [&] { done = true; });
    thread.start();
    ASSERT_TRUE(processEventsUntil([&] { return done; }, 30000));
    EXPECT_TRUE(lastConnectSsid.isEmpty());
    EXPECT_EQ(currentSsid, QStringLiteral("before"));
    EXPECT_TRUE(savedSsids.isEmpty());
}

TEST_F(WifiFileTest, ConnectThreadHandsTheFirstNetworkToTheGuiThread)
{
    const std::string password = "Very$ecretPassw0rd";
    dir_.write("root/zelk/wificonfig", "Office:" + password + "\nGuest:other\n");
    wifiScanList = QStringList{QStringLiteral("Office"), QStringLiteral("Cafe")};
    LogCapture logs;
    wifiConnectThread thread;
    QThread* appliedOn = nullptr;
    QObject::connect(&thread, &wifiConnectThread::connectPrepared,
                     [&] { appliedOn = QThread::currentThread(); });
    thread.start();
    ASSERT_TRUE(processEventsUntil([&] { return appliedOn != nullptr; }, 30000));
    EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(currentSsid, QStringLiteral("Office"));
    EXPECT_EQ(lastConnectSsid, QStringLiteral("Office"));
    EXPECT_EQ(wifiPassword.toStdString(), password);
    EXPECT_EQ(savedSsids, (QStringList{QStringLiteral("Office"), QStringLiteral("Guest")}));
    EXPECT_EQ(savedPasswords.size(), 2);
    EXPECT_TRUE(thread.wait(30000));

    // Saving, refusing and failing to save log nothing of the password either.
    EXPECT_EQ(writeWifiConfig(QStringLiteral("Office"), QString::fromStdString(password)), 0);
    EXPECT_EQ(writeWifiConfig(QStringLiteral("Off:ice"), QString::fromStdString(password)), -1);
    {
        ScratchDir broken;
        ScopedEnv env("BOARD_ROOT", broken.path());
        broken.write("root/zelk", "x");
        EXPECT_EQ(writeWifiConfig(QStringLiteral("Office"), QString::fromStdString(password)), -2);
    }
    const QStringList lines = LogCapture::captured();
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("connect Office")));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QString::fromStdString(password))) << line.toStdString();
}

TEST_F(WifiFileTest, ScanRunsIwlistIntoTheResultFile)
{
    RecordingCommandRunner runner;
    runner.setReply(QStringLiteral("/sbin/iwlist"),
                    {0, QByteArray("wlan0     Scan completed :\n"
                                   "          Cell 01 - Address: 00:11:22:33:44:55\n"
                                   "                    ESSID:\"HomeNet\"\n"
                                   "          Cell 02 - Address: 66:77:88:99:AA:BB\n"
                                   "                    ESSID:\"Café; rm -rf /\"\n")});
    const QStringList networks = wifiConnectThread::scanNetworks();
    EXPECT_EQ(networks, (QStringList{QStringLiteral("\"HomeNet\""),
                                     QString::fromUtf8("\"Café; rm -rf /\"")}));
    const QList<RecordingCommandRunner::Call> calls = runner.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].program, QStringLiteral("/sbin/iwlist"));
    EXPECT_EQ(calls[0].arguments, (QStringList{QStringLiteral("wlan0"), QStringLiteral("scanning")}));
    EXPECT_EQ(calls[0].stdoutFile.toStdString(), dir_.file("run/shm/scan_result"));
}

} // namespace
