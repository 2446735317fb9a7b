#include "app/ServiceMain.h"

#include "Common.h"
#include "Gpio.h"
#include "control/RemoteControl.h"
#include "plugin/ZaruSourcePlugin.h"
#include "reader/AVFileReader.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace {

// Set from the SIGTERM handler, read by the main thread; a lock-free atomic
// is safe to store from a signal handler.
std::atomic<int> stopFlag{0};
static_assert(std::atomic<int>::is_always_lock_free, "stop flag must be lock-free");

const char* const kPidFile = "/var/run/Sonvera.pid";

// Stands in for the command controller where none is wired in: it takes
// every command and answers nothing, so clients learn nothing but what the
// control server itself answers (register, unregister).
class CSilentController : public IRemoteControlDelegate {
public:
    void onCommand(CControlCommand*) override {}
    void onTimer(int64_t) override {}
    int onIdle() override { return 0; }
};

void installSignals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction terminate {};
    terminate.sa_handler = onTerminateSignal;
    sigemptyset(&terminate.sa_mask);
    terminate.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &terminate, nullptr);
}

}  // namespace

int isServiceRunning()
{
    const std::string path = BoardPath(kPidFile);
    FILE* file = fopen(path.c_str(), "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    memset(line, 0, sizeof(line));
    if (fgets(line, sizeof(line), file) == nullptr) {
        line[0] = '\0';
    }
    fclose(file);
    printf("service is running:\r\n");
    printf("pid file:%s\r\n", path.c_str());
    printf("service process id:%s\r\n", line);
    return 1;
}

void exitCleanup()
{
    const std::string path = BoardPath(kPidFile);
    FILE* file = fopen(path.c_str(), "r");
    if (file != nullptr) {
        fclose(file);
        remove(path.c_str());
    }
    releaseBoardPins();
    stopFlag.store(1);
}

void onTerminateSignal(int)
{
    // Only the flag: the file work and the pin release are done by the main
    // thread as soon as it sees it (neither is async-signal-safe).
    stopFlag.store(1);
}

int ServiceMain(int argc, char** argv)
{
    // Diagnostics usually go to a log file or a pipe: keep them line by line
    // so that a crash or a reader watching the log loses nothing.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    for (int i = 0; i < argc; ++i) {
        printf("argv:%s\r\n", argv[i]);
    }

    if (isServiceRunning()) {
        printf("execute service fails,exit\r\n");
        return 0;
    }

    installSignals();
    registerFFmpeg();
    // The built-in source plugins the engine loads when it initialises.
    RegisterZaruSourcePlugin();

    auto server = std::make_unique<CRemoteControl>();
    std::unique_ptr<IRemoteControlDelegate> controller = std::make_unique<CSilentController>();
    // The AirPlay receiver is created here, after the controller, once it exists.

    server->setDelegate(controller.get());
    // A listen socket that fails leaves the service running without a control
    // connection; the server has printed why.
    server->start();
    // AirPlay receiver: init, setDelegate(controller), setController(controller),
    // start, then controller->setAirplayService(receiver).

    printf("start service ok\r\n");

    while (stopFlag.load() == 0) {
        usleep(2000);
    }
    exitCleanup();

    server->stop();
    // Controller release, then the AirPlay receiver's stop, go here.
    // Deletion order: AirPlay receiver, control server, controller.
    server.reset();
    controller.reset();
    return 0;
}
