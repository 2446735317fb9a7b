/*
 * Starts Xvfb with the write end of a pipe as its fd 3 and reads the display number from the other
 * end. The number's arrival is the sign that the server is up; without it display_ stays empty and
 * ok() is false. The destructor asks the server to end, then kills it if it does not.
 */
#include "XvfbDisplay.h"

#include "Spawn.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool waitExit(pid_t pid, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended.
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        ::usleep(20000);
    }
    return false;
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The server dies with the thread that started it: a crashed test
    // leaves no X server behind. It writes its display number to fd 3.
    SpawnFiles files;
    files.passFd = fds[1];
    files.passAs = 3;
    files.dieWithParent = true;
    pid_ = SpawnInOwnGroup({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                           environ, files);
    ::close(fds[1]);
    if (pid_ < 0) {
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    std::string number;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        // Short polls let the loop look at the 30 s limit even when nothing arrives.
        pollfd p = {fds[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char c = 0;
        // End of file: the server went away before it finished its line.
        if (::read(fds[0], &c, 1) != 1)
            break;
        if (c == '\n') {
            // The bytes "99" and a line end give ":99".
            display_ = QStringLiteral(":") + QString::fromStdString(number);
            break;
        }
        number += c;
    }
    ::close(fds[0]);
}

XvfbDisplay::~XvfbDisplay()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    if (!waitExit(pid_, 10000)) {
        ::kill(pid_, SIGKILL);
        waitExit(pid_, 10000);
    }
}
