// The storage scanner thread with the recording stand-ins of its outside
// programs under a scratch board root, and the command runner.
#include "CommandRunner.h"
#include "MediaLibFixture.h"
#include "ScandirThread.h"
#include "ScannerStandIn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Polls cond every 10 ms for at most 30 s.
bool waitFor(const std::function<bool()>& cond)
{
    // The loop only sleeps and runs no Qt event loop, so a condition must not depend on queued
    // events of the test's own thread.
    for (int i = 0; i < 3000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, so a condition met during it still counts.
    return cond();
}

class ScandirTest : public MediaLibTest {
protected:
    ScandirTest() { board_.mkdirs("run/shm"); installScannerStandIns(board_.path()); }

    // The arguments of every scandisk call.
    std::vector<std::vector<std::string>> scans()
    {
        std::vector<std::vector<std::string>> out;
        for (const ScannerCall& c : readScannerCalls(board_.path()))
            if (c.name == "scandisk") out.push_back(c.args);
        return out;
    }
    int mountChecks()
    {
        int n = 0;
        for (const ScannerCall& c : readScannerCalls(board_.path())) n += c.name == "chkMnt.sh";
        return n;
    }
    std::vector<std::string> scanArgs(const std::string& dir, const std::string& label)
    {
        // The order is part of the contract with the scanner: GBK, folder, database, label. The
        // database path lies under the scratch board root.
        return {"GBK", dir, board("/root/zelk/fenklocalmusic.db"), label};
    }
};

TEST_F(ScandirTest, NetworkIsSkippedAndTheFlagFileTouched)
{
    ScandirThread thread;
    // Atomic because the lambda is connected without a receiver object and so runs in the thread
    // that emits the signal.
    std::atomic<int> overs{0};
    QObject::connect(&thread, &ScandirThread::scanover, [&] { ++overs; });
    thread.queueScan(QStringLiteral("/storage/Network"), QStringLiteral("Network"));
    thread.queueScan(QStringLiteral("/storage/usb1"), QStringLiteral("USB1"));
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_FALSE(scanInProgress);
    // No exact count: the run for the first pair may end before the second is queued, which then
    // needs another run.
    EXPECT_GE(overs.load(), 1);
    // The mount check runs for the network pair too; only its scan is left out.
    EXPECT_EQ(mountChecks(), 2);
    EXPECT_EQ(scans(), (std::vector<std::vector<std::string>>{scanArgs("/storage/usb1", "USB1")}));
    EXPECT_TRUE(ScratchDir::exists(board("/run/shm/restartserver")));
    EXPECT_TRUE(ScratchDir::exists(board("/root/zelk/fenklocalmusic.db")));
}

TEST_F(ScandirTest, MountCheckOnlyPassRunsNoScannerAndSignalsNothing)
{
    ScandirThread thread;
    std::atomic<int> overs{0};
    QObject::connect(&thread, &ScandirThread::scanover, [&] { ++overs; });
    // Must come before queueScan, which starts the thread by itself.
    thread.setMountCheckOnly(true);
    thread.queueScan(QStringLiteral("/storage/usb1"), QStringLiteral("USB1"));
    thread.queueScan(QStringLiteral("/storage/sd 1"), QStringLiteral("SD"));
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_EQ(mountChecks(), 2);
    EXPECT_TRUE(scans().empty());
    EXPECT_EQ(overs.load(), 0);
    EXPECT_FALSE(scanInProgress);
    EXPECT_FALSE(ScratchDir::exists(board("/run/shm/restartserver")));

    // Back to full scans, the same thread scans again.
    thread.setMountCheckOnly(false);
    thread.queueScan(QStringLiteral("/storage/usb1"), QStringLiteral("USB1"));
    ASSERT_TRUE(thread.wait(30000));
    ASSERT_TRUE(waitFor([&] { return overs.load() >= 1; }));
    EXPECT_EQ(scans(), (std::vector<std::vector<std::string>>{scanArgs("/storage/usb1", "USB1")}));
}

TEST_F(ScandirTest, NetworkOnlyRunsNoScannerAndTouchesNothing)
{
    ScandirThread thread;
    // The label is not "Network" here, so the path decides, and folders below /storage/Network are
    // skipped as well.
    thread.queueScan(QStringLiteral("/storage/Network/share"), QStringLiteral("Net"));
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_EQ(mountChecks(), 1);
    EXPECT_TRUE(scans().empty());
    EXPECT_FALSE(ScratchDir::exists(board("/run/shm/restartserver")));
}

TEST_F(ScandirTest, NamesWithBlanksAndQuotesArePassedWhole)
{
    // If a shell ever parsed these words, $(touch x) would leave a file x behind and $HOME in the
    // label would be replaced.
    const std::string dir = "/storage/usb1/My \"Best\" 'Songs' $(touch x) *; `id` | &";
    const std::string label = "Disk 'A' \"B\" $HOME";
    ScandirThread thread;
    thread.queueScan(QString::fromStdString(dir), QString::fromStdString(label));
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_EQ(scans(), (std::vector<std::vector<std::string>>{scanArgs(dir, label)}));
    EXPECT_FALSE(ScratchDir::exists(board("/root/x")));
    EXPECT_FALSE(ScratchDir::exists("x"));
}

TEST_F(ScandirTest, PairsQueuedDuringAScanAreScanned)
{
    const std::string gate = board("/gate");
    ScopedEnv gateEnv("SCANDISK_GATE", gate);
    ScandirThread thread;
    thread.queueScan(QStringLiteral("/storage/a"), QStringLiteral("A"));
    ASSERT_TRUE(waitFor([&] { return ScratchDir::exists(gate + ".started"); }));
    EXPECT_TRUE(scanInProgress);
    thread.queueScan(QStringLiteral("/storage/b"), QStringLiteral("B"));
    thread.queueScan(QStringLiteral("/storage/c"), QStringLiteral("C"));
    // A has already left the queue when its scan begins, so only B and C count.
    EXPECT_EQ(thread.pending(), 2);
    board_.write("gate", "");
    // The queue is already empty while C is still being scanned, so the end of the thread has to
    // be checked as well.
    ASSERT_TRUE(waitFor([&] { return thread.pending() == 0 && thread.isFinished(); }));
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_EQ(scans(), (std::vector<std::vector<std::string>>{
                           scanArgs("/storage/a", "A"), scanArgs("/storage/b", "B"),
                           scanArgs("/storage/c", "C")}));
    EXPECT_FALSE(scanInProgress);

    // Queued after the run ended: a new run scans it.
    thread.queueScan(QStringLiteral("/storage/d"), QStringLiteral("D"));
    ASSERT_TRUE(thread.wait(30000));
    // Three calls from the first run and one from the second.
    EXPECT_EQ(scans().size(), 4u);
}

TEST_F(ScandirTest, EmptyQueueSetsAndClearsTheFlag)
{
    ScandirThread thread;
    std::atomic<int> overs{0};
    QObject::connect(&thread, &ScandirThread::scanover, [&] { ++overs; });
    // Started directly with nothing queued: the run still emits scanover once, unlike a run that
    // only checks mounts.
    thread.start();
    ASSERT_TRUE(thread.wait(30000));
    EXPECT_FALSE(scanInProgress);
    EXPECT_EQ(overs.load(), 1);
    EXPECT_EQ(mountChecks(), 0);
}

TEST_F(ScandirTest, MissingScannerCostsOnlyTheAttempt)
{
    ASSERT_EQ(::unlink(board("/root/scandisk").c_str()), 0);
    ScandirThread thread;
    thread.queueScan(QStringLiteral("/storage/a"), QStringLiteral("A"));
    thread.queueScan(QStringLiteral("/storage/b"), QStringLiteral("B"));
    ASSERT_TRUE(thread.wait(30000));
    // The failed start for A does not end the run: B still gets its mount check and the queue
    // drains.
    EXPECT_EQ(mountChecks(), 2);
    EXPECT_EQ(thread.pending(), 0);
}

TEST_F(MediaLibTest, ProcessRunnerResults)
{
    board_.write("root/status.sh", "#!/bin/sh\nexit \"$1\"\n");
    // exec replaces the shell with sleep, so ending the process on timeout leaves no sleeping
    // child behind.
    board_.write("root/hang.sh", "#!/bin/sh\nexec sleep 30\n");
    ::chmod(board("/root/status.sh").c_str(), 0755);
    ::chmod(board("/root/hang.sh").c_str(), 0755);
    ProcessRunner runner;
    CommandOptions quick;
    quick.timeoutMs = 100;
    // Exit codes come back unchanged. The runner's own failures are negative, -1 for a program
    // that cannot be started and -2 for a timeout, so they cannot be confused with an exit code of
    // 0 to 255.
    EXPECT_EQ(runner.run(boardPath(QStringLiteral("/root/status.sh")), {QStringLiteral("0")}), 0);
    EXPECT_EQ(runner.run(boardPath(QStringLiteral("/root/status.sh")), {QStringLiteral("7")}), 7);
    EXPECT_EQ(runner.run(boardPath(QStringLiteral("/root/missing")), {}), -1);
    EXPECT_EQ(runner.run(boardPath(QStringLiteral("/root/hang.sh")), {}, quick), -2);
}

}  // namespace
