// sanitizer: no-thread the scan runs its stand-in script as a QProcess child
// The settings menu's Wi-Fi scan and the auto-connect preparation, through a
// scan script that records how it was run: the list read back, the network
// in use first, a missing list, SSIDs and passwords kept out of any shell
// and the password out of the log.
#include "DeviceSettings.h"
#include "Settings.h"
#include "SettingsBoard.h"
#include "WifiConfig.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class SettingsWifiTest : public ::testing::Test {
protected:
    std::unique_ptr<Settings> build() { return std::make_unique<Settings>(); }
    // A scan script that records how it was run and writes the list.
    void scanScript(const std::string& list)
    {
        std::string script = "echo \"$0 $*\" >> \"$BOARD_ROOT/scan-calls\"\n";
        if (list.empty())
            script += "rm -f \"$BOARD_ROOT/run/shm/ssid1.list\"\n";
        else
            script += "printf '" + list + "' > \"$BOARD_ROOT/run/shm/ssid1.list\"\n";
        board.write("/root/wifiscanning.sh", script);
        board.dir().mkdirs("run/shm");
    }
    std::string calls() const { return ScratchDir::read(board.dir().file("scan-calls")); }

    SettingsBoard board;
};

TEST_F(SettingsWifiTest, ScanListsTheNetworks)
{
    scanScript("  Office \\r\\n\"Home Net\"\\n\\nCafe\\t\\n");
    auto s = build();
    s->scanWifiNetworks();
    EXPECT_EQ(calls(), board.file("/root/wifiscanning.sh") + " \n");
    EXPECT_EQ(wifiScanList, (QStringList{QStringLiteral("Office"), QStringLiteral("\"Home Net\""),
                                         QStringLiteral("Cafe")}));
}

TEST_F(SettingsWifiTest, NetworkInUseComesFirstOnce)
{
    scanScript("Office\\nCafe\\nHome\\n");
    board.write("/run/shm/wlan0", "");
    currentSsid = QStringLiteral("Cafe");
    auto s = build();
    s->scanWifiNetworks();
    EXPECT_EQ(wifiScanList, (QStringList{QStringLiteral("Cafe"), QStringLiteral("Office"),
                                         QStringLiteral("Home")}));
}

TEST_F(SettingsWifiTest, NetworkInUseWithoutTheInterfaceFileStaysInPlace)
{
    scanScript("Office\\nCafe\\n");
    currentSsid = QStringLiteral("Cafe");
    auto s = build();
    s->scanWifiNetworks();
    EXPECT_EQ(wifiScanList, (QStringList{QStringLiteral("Office"), QStringLiteral("Cafe")}));
}

TEST_F(SettingsWifiTest, MissingListKeepsThePreviousScan)
{
    scanScript("");
    wifiScanList = QStringList{QStringLiteral("Old")};
    auto s = build();
    s->scanWifiNetworks();
    EXPECT_FALSE(calls().empty());
    EXPECT_EQ(wifiScanList, QStringList{QStringLiteral("Old")});
}

TEST_F(SettingsWifiTest, MissingScriptLeavesTheListAlone)
{
    wifiScanList = QStringList{QStringLiteral("Old")};
    auto s = build();
    s->scanWifiNetworks();
    EXPECT_EQ(wifiScanList, QStringList{QStringLiteral("Old")});
}

// Log lines of the Qt message handler while it is installed.
class LogCapture {
public:
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        lines().append(message);
    }
    QtMessageHandler previous_;
};

TEST_F(SettingsWifiTest, AutoConnectPicksTheFirstSavedNetworkInRangeAndLogsNoPassword)
{
    const std::string password = "pa$$ 'word\"; reboot";
    const std::string ssid = "Caf\xc3\xa9; rm -rf /";
    scanScript("Office\\n\"" + std::string("Caf\xc3\xa9; rm -rf /") + "\"\\n");
    board.write("/root/zelk/wificonfig", "Elsewhere:nope\n" + ssid + ":" + password + "\nOffice:second\n");
    auto s = build();
    LogCapture::lines().clear();
    QStringList arguments;
    {
        LogCapture capture;
        arguments = s->prepareAutoConnect();
    }
    EXPECT_EQ(arguments, (QStringList{QString::fromStdString(board.file("/root/setNetwork.sh")),
                                      QStringLiteral("wlan0"), QStringLiteral("eth0"),
                                      QString::fromStdString(ssid), QString::fromStdString(password)}));
    EXPECT_EQ(currentSsid, QString::fromStdString(ssid));
    EXPECT_EQ(lastConnectSsid, QString::fromStdString(ssid));
    EXPECT_EQ(wifiPassword, QString::fromStdString(password));
    EXPECT_EQ(savedSsids.size(), 3);
    // Only the scan ran: the connect script is not run.
    EXPECT_EQ(calls(), board.file("/root/wifiscanning.sh") + " \n");
    const QString log = LogCapture::lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("connect "))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("pa$$"))) << log.toStdString();
}

TEST_F(SettingsWifiTest, AutoConnectWithoutASavedNetworkInRange)
{
    scanScript("Office\\n");
    board.write("/root/zelk/wificonfig", "Home:pw\n");
    auto s = build();
    EXPECT_TRUE(s->prepareAutoConnect().isEmpty());
    EXPECT_TRUE(currentSsid.isEmpty());
    EXPECT_TRUE(wifiPassword.isEmpty());
}


// The board's scan script stand-in, as the demo lays it out: its made-up
// networks by default, the names of WIFI_NETWORKS when set (none when
// empty), and a record of every call.
TEST_F(SettingsWifiTest, ScanThroughTheBoardStandIn)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                                {QStringLiteral(SONVERA_SOURCE_DIR "/platform/board/install.sh"),
                                 QString::fromStdString(board.dir().path())}),
              0);
    auto s = build();
    {
        ScopedEnv unset("WIFI_NETWORKS", "");
        unsetenv("WIFI_NETWORKS");
        s->scanWifiNetworks();
    }
    EXPECT_EQ(wifiScanList, (QStringList{QStringLiteral("HomeNet"), QStringLiteral("Cafe Guest"),
                                         QStringLiteral("Studio 5G")}));
    {
        ScopedEnv named("WIFI_NETWORKS", "Attic|Caf\xC3\xA9 \"Latte\"|");
        s->scanWifiNetworks();
        EXPECT_EQ(wifiScanList, (QStringList{QStringLiteral("Attic"),
                                             QString::fromUtf8("Caf\xC3\xA9 \"Latte\"")}));
    }
    {
        ScopedEnv none("WIFI_NETWORKS", "");
        s->scanWifiNetworks();
        EXPECT_TRUE(wifiScanList.isEmpty());
    }
    const std::string log = ScratchDir::read(board.dir().file("var/board/calls.log"));
    size_t calls = 0;
    for (size_t at = log.find("call wifiscanning.sh 0"); at != std::string::npos;
         at = log.find("call wifiscanning.sh 0", at + 1))
        ++calls;
    EXPECT_EQ(calls, 3u) << log;
}

} // namespace
