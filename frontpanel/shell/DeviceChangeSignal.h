// SIGUSR1 tells the program that storage devices changed. The handler only
// writes one byte to a pipe; the GUI thread drains the pipe and runs the
// rescan once per drain, so a burst of signals costs one rescan.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class DeviceChangeSignal : public QObject {
    Q_OBJECT
public:
    // GUI thread. Installs the handler (replacing any earlier instance's);
    // `onChange` runs on the GUI thread after each drain.
    explicit DeviceChangeSignal(std::function<void()> onChange, QObject* parent = nullptr);
    // Restores the default disposition of SIGUSR1.
    ~DeviceChangeSignal() override;

    bool isInstalled() const { return notifier_ != nullptr; }
    // Drains done so far.
    int drains() const { return drains_; }

private:
    void drain();

    std::function<void()> onChange_;
    QSocketNotifier* notifier_ = nullptr;
    int fds_[2] = {-1, -1};
    int drains_ = 0;
};
