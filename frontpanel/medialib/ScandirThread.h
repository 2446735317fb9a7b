// The storage scanner thread: runs the outside scanner "/root/scandisk" for
// each queued (directory, storage label) pair off the GUI thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>

class CommandRunner;

// Set while the scanner thread works; the main window's tick reads it.
extern std::atomic<bool> scanInProgress;

class ScandirThread : public QThread {
    Q_OBJECT
public:
    // runner null: the front panel's default runner.
    explicit ScandirThread(CommandRunner* runner = nullptr, QObject* parent = nullptr);
    ~ScandirThread() override;

    // Queues a directory and its storage label and makes sure a run picks
    // them up (starting the thread when it is not working through the queue).
    // GUI thread; returns at once, or after the tail of an ending run.
    void queueScan(const QString& directory, const QString& label);
    // Pairs waiting to be scanned.
    int pending() const;
    // With on, a run only checks the mounts for each queued pair (no scanner,
    // no flag file, no scanInProgress, no scanover). GUI thread, between runs.
    void setMountCheckOnly(bool on) { mCheckOnly = on; }

signals:
    void scanover();

protected:
    void run() override;

private:
    // Takes the oldest pair; false (and the loop marked ended) when none is left.
    bool takePair(QString* directory, QString* label);
    void scanOne(const QString& directory, const QString& label);
    void checkMounts();

    CommandRunner* mRunner;
    mutable std::mutex mMutex;  // guards mDirs, mLabels and mLooping
    QStringList mDirs;
    QStringList mLabels;
    bool mLooping = false;      // a run is taking pairs from the queue
    std::atomic<bool> mCheckOnly{false};
};

// Kept for the main window, which creates one and never starts it.
class FileThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
signals:
    void findover();

protected:
    void run() override {}
};
