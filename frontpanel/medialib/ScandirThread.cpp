#include "ScandirThread.h"

#include "CommandRunner.h"
#include "Common.h"

#include <QDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<bool> scanInProgress{false};

namespace {

const char kCheckMounts[] = "/root/chkMnt.sh";
const char kScanner[] = "/root/scandisk";
const char kScannerDb[] = "/root/zelk/fenklocalmusic.db";
const char kRestartFlag[] = "/run/shm/restartserver";
// The mount check is quick; a scan may take as long as the disk needs.
constexpr int kCheckMountsTimeoutMs = 60000;

// Creates the flag file or updates its time.
void touchFlag(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || futimens(fd, nullptr) != 0) qWarning() << "cannot touch" << path.c_str();
    if (fd >= 0) close(fd);
}

}  // namespace

ScandirThread::ScandirThread(CommandRunner* runner, QObject* parent)
    : QThread(parent), mRunner(runner)
{
}

ScandirThread::~ScandirThread() { wait(); }

void ScandirThread::queueScan(const QString& directory, const QString& label)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mDirs.append(directory);
        mLabels.append(label);
        if (mLooping) return;  // the running loop takes it
        mLooping = true;
    }
    // A run that found the queue empty may still be finishing.
    wait();
    start();
}

int ScandirThread::pending() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDirs.size();
}

bool ScandirThread::takePair(QString* directory, QString* label)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mDirs.isEmpty()) {
        mLooping = false;
        return false;
    }
    *directory = mDirs.takeFirst();
    *label = mLabels.isEmpty() ? QString() : mLabels.takeFirst();
    return true;
}

void ScandirThread::checkMounts()
{
    CommandRunner& runner = mRunner ? *mRunner : commandRunner();
    CommandOptions checkOptions;
    checkOptions.timeoutMs = kCheckMountsTimeoutMs;
    (void)runner.run(boardPath(QLatin1String(kCheckMounts)), {}, checkOptions);
}

void ScandirThread::scanOne(const QString& directory, const QString& label)
{
    CommandRunner& runner = mRunner ? *mRunner : commandRunner();
    checkMounts();
    // Network shares are never indexed (the path may be given under the board root).
    QString logical = directory;
    const QString root = QString::fromStdString(BoardRoot());
    if (!root.isEmpty() && logical.startsWith(root + QLatin1Char('/'))) logical.remove(0, root.size());
    if (logical.startsWith(QLatin1String("/storage/Network"))) {
        qDebug() << "ignore network scan";
        return;
    }
    CommandOptions scanOptions;
    scanOptions.timeoutMs = -1;  // a scan takes as long as the disk needs
    (void)runner.run(boardPath(QLatin1String(kScanner)),
                     {QStringLiteral("GBK"), directory, boardPath(QLatin1String(kScannerDb)), label},
                     scanOptions);
    qDebug() << "now restart server ... ";
    touchFlag(BoardPath(kRestartFlag));
}

void ScandirThread::run()
{
    const bool checkOnly = mCheckOnly;
    if (!checkOnly) scanInProgress = true;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLooping = true;  // also when started directly with start()
    }
    int done = 0;
    QString directory, label;
    while (takePair(&directory, &label)) {
        if (checkOnly) {
            qDebug() << "check mounts for" << directory << label;
            checkMounts();
        } else {
            scanOne(directory, label);
        }
        ++done;
    }
    if (done == 0) QThread::sleep(1);
    if (checkOnly) {
        qDebug() << "send scanover 111111111111111----1";
        return;
    }
    qDebug() << "send scanover 111111111111111---a";
    scanInProgress = false;
    emit scanover();
}
