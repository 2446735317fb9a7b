// Two small threads of the main window: the mount check, whose run only
// reports once that it is over, and the favourites thread, never started.
#pragma once

#include <QThread>

class chkmountThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
signals:
    void cmover();
protected:
    void run() override { emit cmover(); }
};

class CollectThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;
protected:
    void run() override {}
};
