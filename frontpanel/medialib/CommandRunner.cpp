/*
 * Runs a board program as a child process and reduces its end to one int. ProcessRunner::run
 * resolves the path and builds the argument vector, then waitChild polls until the child ends or
 * the deadline passes. DefaultCommandRunner hands out the runner set last, or a built-in
 * ProcessRunner when none is set.
 */
#include "CommandRunner.h"

#include "Common.h"

#include <QDebug>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// Null stands for the built-in runner. The pointer is not owned: whoever sets a runner must keep
// it alive while it is in place.
std::atomic<CommandRunner*> gRunner{nullptr};

void sleepMs(int ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. nanosleep writes the time left back into ts, so a
    // sleep cut short by a signal goes on with the remainder.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Waits for the child; -2 after killing it when the time runs out.
int waitChild(pid_t pid, int timeoutMs)
{
    int status = 0;
    const int64_t deadline = GetTickMs() + timeoutMs;
    for (;;) {
        // With a negative timeout waitpid blocks and does not return 0, so the deadline below is
        // not looked at. Otherwise WNOHANG returns 0 while the child still runs.
        pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        if (r == 0) {
            if (GetTickMs() >= deadline) {
                kill(pid, SIGKILL);
                // The killed child must still be reaped, or it would stay behind as a zombie.
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return -2;
            }
            sleepMs(10);
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -2;
}

}  // namespace

int ProcessRunner::run(const std::string& program, const std::vector<std::string>& args,
                       int timeoutMs)
{
    const std::string path = BoardPath(program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    // The vector only points into path and args, which both outlive the spawn call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // posix_spawn returns the error number itself, so rc is printed and not errno.
        qWarning() << "cannot run" << path.c_str() << ":" << strerror(rc);
        return -1;
    }
    return waitChild(pid, timeoutMs);
}

CommandRunner& DefaultCommandRunner()
{
    static ProcessRunner processes;
    CommandRunner* r = gRunner.load();
    return r ? *r : processes;
}

void SetDefaultCommandRunner(CommandRunner* runner) { gRunner = runner; }
