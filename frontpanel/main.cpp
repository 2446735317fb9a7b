// The front-panel program. For now: the application, the device settings
// and a placeholder screen shown through the window stack; SIGTERM ends it
// cleanly.
#include "BasicWidget.h"
#include "DeviceSettings.h"
#include "QtLeakSuppressions.h"
#include "WindowStack.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" const char* __lsan_default_suppressions()
{
    return kQtLeakSuppressions;
}

namespace {

int signalFds[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    // Only an async-signal-safe write; the event loop does the rest.
    ssize_t ignored = ::write(signalFds[1], &byte, 1);
    (void)ignored;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0) {
        qWarning("cannot make the signal pipe");
        return 1;
    }
    ::fcntl(signalFds[1], F_SETFL, O_NONBLOCK);
    QSocketNotifier notifier(signalFds[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        ssize_t ignored = ::read(signalFds[0], &byte, 1);
        (void)ignored;
        qDebug("terminate requested");
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (loadSettings() != 0)
        qDebug("no settings file, defaults in use");

    BasicWidget placeholder;
    placeholder.setObjectName(QStringLiteral("placeholder"));
    placeholder.setGeometry(0, 0, 800, 480);
    placeholder.setWindowFlags(Qt::FramelessWindowHint);
    placeholder.setStyleSheet(QStringLiteral("background:black; color:white;"));
    auto* layout = new QVBoxLayout(&placeholder);
    auto* label = new QLabel(QStringLiteral("Sonvera"), &placeholder);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    WindowStack::instance()->showWindow(&placeholder);
    qDebug("front panel shown");

    const int status = app.exec();

    WindowStack::destroy();
    ::close(signalFds[0]);
    ::close(signalFds[1]);
    return status;
}
