// A main window over a temporary board root for the tests: a loopback key
// server that keeps what the window sends, a recording command runner, the
// exit statuses and the dispatcher's screen calls recorded, the timers
// stopped so that the tests drive the ticks themselves.
#pragma once

#include "CommandRecord.h"
#include "RecordingCommandRunner.h"
#include "ScratchDir.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class MainWindow;

class MainWindowFixture {
public:
    // externalKeyServerPort 0: the fixture is the key server itself; else
    // the window connects to a key server (the stand-in) on that port.
    explicit MainWindowFixture(int externalKeyServerPort = 0);
    ~MainWindowFixture();

    MainWindow* window() const { return window_.get(); }
    const ScratchDir& board() const { return board_; }
    RecordingCommandRunner& runner() { return runner_; }

    // Programs run so far, each as "program arg arg" with the board root
    // shown as "<board>".
    QStringList commands() const;
    QList<int> exitStatuses() const { return statuses_; }
    QStringList& calls() { return calls_; }

    // Dispatches one key record now (as the queue would).
    void key(uint32_t code, uint16_t state = 1);
    void record(uint16_t type, const QByteArray& payload);
    // Waits until the key server received at least `count` messages; the
    // messages received so far, split by their length field.
    QList<QByteArray> keyServerMessages(int count = 0);

    static CommandRecord keyRecord(uint32_t code, uint16_t state = 1);

private:
    ScratchDir board_;
    ScopedEnv boardEnv_;
    QTcpServer server_;
    std::unique_ptr<ScopedEnv> portEnv_;
    QTcpSocket* peer_ = nullptr;
    QByteArray received_;
    RecordingCommandRunner runner_;
    std::unique_ptr<MainWindow> window_;
    QList<int> statuses_;
    QStringList calls_;
};
