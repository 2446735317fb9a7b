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
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <ctime>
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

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
