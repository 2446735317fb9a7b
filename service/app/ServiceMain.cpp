#include "app/ServiceMain.h"

#include "Common.h"
#include "Gpio.h"
#include "airplay/AppleAirPlayService.h"
#include "control/PlayerController.h"
#include "control/RemoteControl.h"
#include "engine/HiFiMusicPlayer.h"
#include "plugin/ZaruSourcePlugin.h"
#include "reader/AVFileReader.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// Set from the SIGTERM handler, read by the main thread; a lock-free atomic
// is safe to store from a signal handler.
std::atomic<int> stopFlag{0};
static_assert(std::atomic<int>::is_always_lock_free, "stop flag must be lock-free");

const char* const kPidFile = "/var/run/Sonvera.pid";

sigset_t SigtermSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    return set;
}

// SIGTERM is held in every thread and taken by the main thread from this
// descriptor, so it always ends the main loop: no thread deep in a device or
// network call receives it, and no runtime that defers handlers to the
// receiving thread's next library call (the thread sanitizer does) can leave
// it waiting. -1 when the descriptor could not be made: then the handler
// takes SIGTERM in the main thread and the loop looks at the flag every 2 ms.
int terminateFd = -1;

// Sleeps until the stop flag may have changed: SIGTERM on the descriptor, or
// at most one second (the flag is set by exitCleanup too).
void waitForStop()
{
    if (terminateFd < 0) {
        usleep(2000);
        return;
    }
    struct pollfd wake {};
    wake.fd = terminateFd;
    wake.events = POLLIN;
    if (poll(&wake, 1, 1000) > 0) {
        struct signalfd_siginfo info;
        while (read(terminateFd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
            onTerminateSignal(static_cast<int>(info.ssi_signo));
        }
    }
}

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

    // Held from here on: every thread started later inherits the mask.
    const sigset_t held = SigtermSet();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
    terminateFd = signalfd(-1, &held, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Called by the main thread once every long-lived thread has started. Without
// the descriptor the main thread takes SIGTERM through the handler from now
// on (one that came in the meantime is delivered at once).
void acceptTerminateSignal()
{
    if (terminateFd >= 0) {
        return;
    }
    const sigset_t held = SigtermSet();
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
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

int detachAndWritePidFile()
{
    // Said while the streams still lead somewhere: after detaching they are
    // /dev/null.
    char cwd[4096] = {0};
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        cwd[0] = '\0';
    printf("main pid : %d\r\n", static_cast<int>(getpid()));
    printf("main parent pid : %d\r\n", static_cast<int>(getppid()));
    printf("main pwd : %s\r\n", cwd);
    fflush(stdout);
    // Made absolute now: detaching changes the working folder to "/", and a
    // board root may be given relative to this one.
    std::string path = BoardPath(kPidFile);
    if (path[0] != '/' && cwd[0] != '\0')
        path = std::string(cwd) + "/" + path;
    if (daemon(0, 0) != 0) {
        printf("init daemon fails\r\n");
        return -1;
    }
    // The pid is the detached process's own, known only now.
    FILE* file = fopen(path.c_str(), "wt");
    if (file == nullptr) {
        printf("create %s fails\r\n", path.c_str());
        return -1;
    }
    const bool written = fprintf(file, "%d\r\n", static_cast<int>(getpid())) > 0;
    return fclose(file) == 0 && written ? 0 : -1;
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
    auto controller = std::make_unique<CPlayerController>(
        []() -> std::unique_ptr<IPlayerEngine> { return std::make_unique<CHiFiMusicPlayer>(); });
    auto airplay = std::make_unique<CAppleAirPlayService>();

    controller->setSender(server.get());
    // Engine, saved volume and empty playlist; an engine that cannot start
    // leaves a service that answers every play request with a failure.
    controller->init();
    // Set before the control thread starts reading it.
    controller->setAirplayService(airplay.get());
    server->setDelegate(controller.get());
    // A listen socket that fails leaves the service running without a control
    // connection; the server has printed why.
    server->start();
    // Without a key file the receiver says so and stays inactive; the rest
    // of the service runs on.
    (void)airplay->init();
    airplay->setDelegate(controller.get());
    airplay->setController(controller.get());
    airplay->start();

    printf("start service ok\r\n");
    acceptTerminateSignal();

    while (stopFlag.load() == 0) {
        waitForStop();
    }
    exitCleanup();

    server->stop();
    // The receiver goes before the engine: a sender still connected writes
    // to the engine's render until the receiver has ended its session.
    airplay->stop();
    controller->release();
    airplay.reset();
    server.reset();
    controller.reset();
    return 0;
}
