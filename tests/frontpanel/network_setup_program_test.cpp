// sanitizer: no-thread the key-server stand-in runs as a QProcess child and the link is a QTcpSocket
// Network set-up driven through the key-server stand-in over TCP, with the
// whole main window and its dispatcher: a static address typed digit by
// digit lands in the settings file; a network picked from a stand-in scan
// and a password typed on the on-screen keyboard land in the Wi-Fi file
// (owner only), and no log line holds the password.
#include "AddressForms.h"
#include "BoardRootTest.h"
#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "KeyMessageFrame.h"
#include "KeyboardDriver.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "PanelProgram.h"
#include "WIFIKeyboard.h"
#include "WifiConfig.h"
#include "WifiForms.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

using namespace panelkeys;

// Sent by the test to the stand-in when the window is on the network menu;
// the stand-in's script waits for it before its first key.
constexpr uint16_t kReadyType = 99;

QString script(const QList<int>& keys)
{
    QString text = QStringLiteral("expect %1 60000\n").arg(kReadyType);
    for (int code : keys)
        text += QStringLiteral("key %1\n").arg(code);
    return text;
}

// The key-server stand-in with a script, the main window connected to it.
class NetworkSetupProgram : public ::testing::Test {
protected:
    ~NetworkSetupProgram() override
    {
        fixture_.reset();
        if (keys_.state() != QProcess::NotRunning) {
            keys_.terminate();
            if (!keys_.waitForFinished(10000))
                keys_.kill();
            keys_.waitForFinished(10000);
        }
        wiredInterfaceName = QStringLiteral("eth0");
        BoardRootTest::resetProgramValues();
    }

    void start(const QList<int>& keyCodes)
    {
        scriptFile_ = std::make_unique<ScratchDir>();
        const std::string path = scriptFile_->write("keys.txt", script(keyCodes).toStdString());
        keys_.setProcessChannelMode(QProcess::MergedChannels);
        keys_.start(QStringLiteral(SONVERA_BUILD_DIR "/bin/keyserver_standin"),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--script"),
                     QString::fromStdString(path)});
        ASSERT_TRUE(keys_.waitForStarted(30000));
        ASSERT_TRUE(processEventsUntil([&] {
            keyLog_ += keys_.readAll();
            return keyLog_.contains('\n') || keys_.state() == QProcess::NotRunning;
        }, 30000));
        const QRegularExpressionMatch port =
            QRegularExpression(QStringLiteral("listening on 127.0.0.1:(\\d+)"))
                .match(QString::fromUtf8(keyLog_));
        ASSERT_TRUE(port.hasMatch()) << keyLog_.constData();
        fixture_ = std::make_unique<MainWindowFixture>(port.captured(1).toInt());
        ASSERT_TRUE(fixture_->window()->socketThread() != nullptr);
    }

    // Puts the window on the network menu and lets the script run.
    void go()
    {
        fixture_->window()->shownetworksettingmainform();
        const std::vector<uint8_t> ready = keymsg::encode(kReadyType, {});
        fixture_->window()->sendToKeyServer(
            QByteArray(reinterpret_cast<const char*>(ready.data()), static_cast<int>(ready.size())));
    }

    std::string boardFile(const char* relative) const
    {
        const std::string path = fixture_->board().file(relative);
        return ScratchDir::exists(path) ? ScratchDir::read(path) : std::string();
    }

    bool waitFor(const std::function<bool()>& done)
    {
        return processEventsUntil([&] {
            keyLog_ += keys_.readAll();
            return done();
        }, 60000);
    }

    std::unique_ptr<ScratchDir> scriptFile_;
    QProcess keys_;
    QByteArray keyLog_;
    std::unique_ptr<MainWindowFixture> fixture_;
};

TEST_F(NetworkSetupProgram, StaticAddressTypedDigitByDigitReachesTheSettingsFile)
{
    wiredInterfaceName = QStringLiteral("lo");
    // Wired row, OK; the manual row, OK: the edits show lo's address.
    QList<int> keys{kOk, kDown, kOk};
    const QString initial = QStringLiteral("127.000.000.001") + QStringLiteral("255.000.000.000") +
                          QStringLiteral("000.000.000.000");
    const QString wanted = QStringLiteral("192.168.001.010") + QStringLiteral("255.255.255.000") +
                           QStringLiteral("192.168.001.001");
    int cursor = 1;
    for (int i = 0; i < wanted.size(); ++i) {
        const int target = 1 + (i / 15) * 16 + i % 15;
        for (; cursor < target; ++cursor)
            keys.append(kRight);
        if (!wanted.at(i).isDigit())
            continue;
        // Down adds one, Up takes one away.
        const int steps = (wanted.at(i).digitValue() - initial.at(i).digitValue() + 10) % 10;
        for (int s = 0; s < (steps <= 5 ? steps : 10 - steps); ++s)
            keys.append(steps <= 5 ? kDown : kUp);
    }
    // OK stores the addresses; back to the DHCP screen, the menu, Settings.
    keys << kOk << kBack << kBack << kBack;
    start(keys);
    go();
    ASSERT_TRUE(waitFor([&] { return boardFile("root/zelk/setting.conf").find("ip 192.168.1.10\n") !=
                                     std::string::npos; }))
        << keyLog_.constData();
    const std::string settings = boardFile("root/zelk/setting.conf");
    EXPECT_NE(settings.find("dhcpFLAG 0\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("netmask 255.255.255.0\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("gateway 192.168.1.1\n"), std::string::npos) << settings;
}

TEST_F(NetworkSetupProgram, PickedNetworkAndTypedPasswordReachTheWifiFileOnly)
{
    const QString password = QStringLiteral("Gr33n tea!");
    LogCapture logs;
    // The model keyboard gives the arrow keys and OKs a person presses.
    QList<int> keys{kDown, kOk, kDown, kOk};
    {
        WIFIKeyboard model;
        ASSERT_TRUE(typeOnKeyboard(model, password, &keys));
        ASSERT_TRUE(moveHighlightTo(model, 35, &keys));
        keys.append(kOk);
    }
    start(keys);
    // The stand-in scan: iwlist's output, one network without a name.
    RecordingCommandRunner::Reply scan;
    scan.output = "wlan0     Scan completed :\n"
                  "          Cell 01 - Address: 00:11:22:33:44:55\n"
                  "                    ESSID:\"Cafe\"\n"
                  "          Cell 02 - Address: 00:11:22:33:44:56\n"
                  "                    ESSID:\"\"\n"
                  "          Cell 03 - Address: 00:11:22:33:44:57\n"
                  "                    ESSID:\"HomeNet\"\n";
    fixture_->runner().setReply(QStringLiteral("/sbin/iwlist"), scan);
    // The Settings screen's scan fills the list the same way.
    wifiScanList = wifiConnectThread::scanNetworks();
    ASSERT_EQ(wifiScanList.size(), 3);
    go();
    ASSERT_TRUE(waitFor([&] { return !boardFile("root/zelk/wificonfig").empty(); }))
        << keyLog_.constData();
    EXPECT_EQ(boardFile("root/zelk/wificonfig"), "HomeNet:" + password.toStdString() + "\n");
    struct stat st;
    ASSERT_EQ(::stat(fixture_->board().file("root/zelk/wificonfig").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(currentSsid, QStringLiteral("\"HomeNet\""));
    EXPECT_EQ(wifiPassword, password);
    // Back on the list, its row marked.
    EXPECT_TRUE(processEventsUntil([&] { return fixture_->window()->wifiListForm->isVisible(); }));
    // No program run carries the network or the password.
    for (const QString& command : fixture_->commands()) {
        EXPECT_FALSE(command.contains(password)) << command.toStdString();
        EXPECT_FALSE(command.contains(QStringLiteral("HomeNet"))) << command.toStdString();
    }
    for (const QString& line : LogCapture::captured())
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
}

} // namespace
