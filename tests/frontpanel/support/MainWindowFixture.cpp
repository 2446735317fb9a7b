#include "MainWindowFixture.h"

#include "DeviceSettings.h"
#include "FrontPanelTestUtil.h"
#include "MainWindow.h"
#include "ProgramState.h"
#include "SharedTimer.h"
#include "SocketThread.h"
#include "WindowStack.h"

#include <QTimer>

#include <gtest/gtest.h>

MainWindowFixture::MainWindowFixture(int externalKeyServerPort) : boardEnv_("BOARD_ROOT", board_.path())
{
    board_.mkdirs("run/shm");
    board_.mkdirs("media/ram");
    board_.mkdirs("root/zelk");
    board_.mkdirs("storage");
    board_.mkdirs("dev");
    board_.write("sys/devices/backlight.2/backlight/backlight.2/brightness", "");
    resetSettingsToDefaults();
    resetProgramState();
    commandQueue().clear();
    settingVolume = 30;
    if (externalKeyServerPort == 0) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    }
    const int port = externalKeyServerPort != 0 ? externalKeyServerPort : server_.serverPort();
    portEnv_ = std::make_unique<ScopedEnv>("KEYSERVER_PORT", std::to_string(port));
    MainWindow::shutdownPauseMs = 0;
    MainWindow::setExitHandler([this](int status) { statuses_.append(status); });
    MainWindow::setDispatchObserver([this](const QString& call) { calls_.append(call); });
    window_ = std::make_unique<MainWindow>();
    setMainWindow(window_.get());
    WindowStack::instance()->showWindow(window_.get());
    sharedSecondTimer()->stop();
    window_->statusTimer->stop();
    window_->playEventTimer->stop();
    if (externalKeyServerPort == 0) {
        EXPECT_TRUE(processEventsUntil([this] { return server_.hasPendingConnections(); }, 30000));
        peer_ = server_.nextPendingConnection();
    }
    EXPECT_TRUE(processEventsUntil([this] { return window_->socketThread()->isLinkConnected(); },
                                   30000));
    if (peer_ != nullptr)
        QObject::connect(peer_, &QTcpSocket::readyRead, [this] { received_ += peer_->readAll(); });
    // The first mount check has run.
    processEventsUntil([] { return false; }, 50);
}

MainWindowFixture::~MainWindowFixture()
{
    window_.reset();
    setMainWindow(nullptr);
    WindowStack::destroy();
    MainWindow::setExitHandler(nullptr);
    MainWindow::setDispatchObserver(nullptr);
    MainWindow::shutdownPauseMs = 5000;
    commandQueue().clear();
    resetProgramState();
    resetSettingsToDefaults();
}

QStringList MainWindowFixture::commands() const
{
    QStringList lines;
    const QString root = QString::fromStdString(board_.path());
    for (const RecordingCommandRunner::Call& call : runner_.calls()) {
        QString line = (QStringList{call.program} + call.arguments).join(QLatin1Char(' '));
        line.replace(root, QStringLiteral("<board>"));
        lines.append(line);
    }
    return lines;
}

CommandRecord MainWindowFixture::keyRecord(uint32_t code, uint16_t state)
{
    CommandRecord r;
    r.type = 31;
    r.keyCode = code;
    r.keyState = state;
    return r;
}

void MainWindowFixture::key(uint32_t code, uint16_t state)
{
    commandQueue().append(keyRecord(code, state));
    window_->getCommand();
}

void MainWindowFixture::record(uint16_t type, const QByteArray& payload)
{
    CommandRecord r;
    r.type = type;
    r.payloadLength = static_cast<uint16_t>(payload.size());
    for (int i = 0; i < payload.size() && i < 256; ++i)
        r.payload[i] = static_cast<uint8_t>(payload.at(i));
    commandQueue().append(r);
    window_->getCommand();
}

QList<QByteArray> MainWindowFixture::keyServerMessages(int count)
{
    auto split = [this] {
        QList<QByteArray> messages;
        int at = 0;
        while (received_.size() - at >= 20) {
            const int length = static_cast<uint8_t>(received_.at(at)) |
                               (static_cast<uint8_t>(received_.at(at + 1)) << 8);
            if (length < 20 || received_.size() - at < length)
                break;
            messages.append(received_.mid(at, length));
            at += length;
        }
        return messages;
    };
    if (count > 0)
        processEventsUntil([&] { return split().size() >= count; }, 30000);
    else
        processEventsUntil([] { return false; }, 100);
    return split();
}
