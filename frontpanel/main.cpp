// The front-panel program: the media library, the board's two GPIO pins,
// the main window with every screen, the device-change signal and the event
// loop. The exit status tells the launcher why the program ended.
#include "DeviceChangeSignal.h"
#include "DeviceSettings.h"
#include "Gpio.h"
#include "MainWindow.h"
#include "MediaLibraryMgr.h"
#include "MessageForm.h"
#include "QtLeakSuppressions.h"
#include "WindowStack.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" const char* __lsan_default_suppressions()
{
    return kQtLeakSuppressions;
}

namespace {

int terminateFds[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    // Only an async-signal-safe write; the event loop does the rest.
    ssize_t ignored = ::write(terminateFds[1], &byte, 1);
    (void)ignored;
}

// With FRONTPANEL_FRAME_LOG set, one line per drawn frame, printed once the
// paint events of a repaint have been delivered and the window flushed:
// "frame drawn at <CLOCK_MONOTONIC microseconds> us: <painted classes>". For
// timing the program from outside; not installed otherwise.
class FrameLog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const QByteArray name(target->metaObject()->className());
            if (!painted_.contains(name))
                painted_ += (painted_.isEmpty() ? "" : ",") + name;
            if (!pending_) {
                pending_ = true;
                // Runs after the repaint that is delivering this event.
                QTimer::singleShot(0, this, [this] {
                    timespec now = {};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    const long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
                    // Standard error, as the diagnostics: one stream keeps the order.
                    std::fprintf(stderr, "frame drawn at %lld us: %s\n", us, painted_.constData());
                    painted_.clear();
                    pending_ = false;
                });
            }
        }
        return false;
    }

private:
    bool pending_ = false;
    QByteArray painted_;
};

} // namespace

int main(int argc, char** argv)
{
    // The printf lines (the player's connection, the main window's events)
    // reach the launcher's log as they happen, in order with the Qt lines,
    // not in blocks when a pipe's buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<FrameLog> frameLog;
    if (std::getenv("FRONTPANEL_FRAME_LOG")) {
        frameLog = std::make_unique<FrameLog>();
        app.installEventFilter(frameLog.get());
    }

    if (CMediaLibraryMgr::getInstance()->openDatabases() != 0)
        qDebug("initialize Media Library fails");

    GpioExport(90);
    GpioSetDirection(90, 1);
    GpioExport(121);
    GpioSetDirection(121, 0);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Qt 5 reads source and C strings as UTF-8: no codec to select.

    if (loadSettings() != 0)
        qDebug("no settings file, defaults in use");
    if (const char* pause = std::getenv("FRONTPANEL_SHUTDOWN_PAUSE_MS"))
        MainWindow::shutdownPauseMs = std::atoi(pause);

    // SIGTERM ends the program like a planned exit without the shutdown routine.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminateFds) != 0) {
        qWarning("cannot make the signal pipe");
        return 1;
    }
    ::fcntl(terminateFds[1], F_SETFL, O_NONBLOCK);
    QSocketNotifier terminateNotifier(terminateFds[0], QSocketNotifier::Read);
    QObject::connect(&terminateNotifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        ssize_t ignored = ::read(terminateFds[0], &byte, 1);
        (void)ignored;
        qDebug("terminate requested");
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);

    auto* window = new MainWindow;
    setMainWindow(window);

    DeviceChangeSignal deviceChange([] {
        if (MainWindow* main = getMainWindow()) {
            qDebug("call scan device");
            main->onDeviceChange();
            qDebug("call scan complete");
        }
    });

    WindowStack::instance()->showWindow(window);
    qDebug("front panel shown");

    const int status = app.exec();
    qDebug("front panel ends with status %d", status);

    if (CMediaLibraryMgr::getInstance()->isListThreadRunning())
        CMediaLibraryMgr::getInstance()->stopListThread();
    CMediaLibraryMgr::release();
    WindowStack::destroy();
    GpioUnexport(90);
    GpioUnexport(121);
    destroyToastWindow();
    delete window;
    ::close(terminateFds[0]);
    ::close(terminateFds[1]);
    return status;
}
