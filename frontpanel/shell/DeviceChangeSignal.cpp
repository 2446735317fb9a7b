#include "DeviceChangeSignal.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::atomic<int> writeFd{-1};

void onDeviceSignal(int)
{
    const int saved = errno;
    const int fd = writeFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a pending change: losing this byte loses nothing.
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}
} // namespace

DeviceChangeSignal::DeviceChangeSignal(std::function<void()> onChange, QObject* parent)
    : QObject(parent), onChange_(std::move(onChange))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0) {
        qWarning("cannot make the device-change pipe");
        fds_[0] = fds_[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DeviceChangeSignal::drain);
    writeFd = fds_[1];
    struct sigaction action = {};
    action.sa_handler = onDeviceSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

DeviceChangeSignal::~DeviceChangeSignal()
{
    if (writeFd.load() == fds_[1]) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        writeFd = -1;
    }
    delete notifier_;
    for (int fd : fds_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void DeviceChangeSignal::drain()
{
    char bytes[64];
    while (::read(fds_[0], bytes, sizeof bytes) > 0) {
    }
    ++drains_;
    qDebug("received signal device change");
    if (onChange_)
        onChange_();
}
