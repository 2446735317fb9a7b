/*
 * Prepares a board root, plays the key server on a loopback socket and runs the front panel as a
 * child process whose output is parsed line by line. Background threads accept connections, read
 * each connection and read the child's pipe; they append to buffers under a mutex, and the wait
 * methods poll those buffers until a deadline. Key writes, line arrivals and the frame log share
 * one clock, so the instant key() returns can be passed on as the `afterUs` of a wait. The key
 * server's port is known only after listen() has succeeded, so that call comes before the program
 * that is given the port.
 */
#include "PanelProgram.h"

#include "KeyMessageFrame.h"
#include "Spawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

extern char** environ;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Only the presence of either variable counts; one set to an empty value also turns the output on.
bool debugOutput() { return std::getenv("FRONTPANEL_BENCH_DEBUG") != nullptr || std::getenv("PANEL_DEBUG") != nullptr; }

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
int statusCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Runs a program (a full path or a name in PATH) with its output discarded;
// its exit status, -1 when it cannot be run or does not end within two
// minutes.
int runQuiet(const std::vector<std::string>& args)
{
    SpawnFiles files;
    files.dieWithParent = true;
    if (debugOutput())
        files.outputFd = STDERR_FILENO;
    const pid_t pid = SpawnInOwnGroup(args, environ, files);
    if (pid < 0)
        return -1;
    const long long deadline = panelMonotonicUs() + 120000000LL;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return statusCode(status);
        // An interrupted wait is tried again at the next turn; another error means there is no
        // child left to wait for.
        if (r < 0 && errno != EINTR)
            return -1;
        if (panelMonotonicUs() > deadline) {
            ::kill(pid, SIGKILL);
            // Blocks until the killed child is reaped, so that it does not stay behind as a
            // zombie.
            waitpid(pid, nullptr, 0);
            return -1;
        }
        sleepMs(10);
    }
}

bool writeFile(const std::string& path, const std::string& text, bool append)
{
    FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closes the file even after a short write, and counts the result of the close, because
    // buffered bytes may fail only when they are flushed there.
    return std::fclose(f) == 0 && ok;
}

} // namespace

bool layOutPanelBoard(const std::string& board, std::string* why)
{
    namespace fs = std::filesystem;
    const std::string src = SONVERA_SOURCE_DIR;
    const std::string bin = std::string(SONVERA_BUILD_DIR) + "/bin";
    // Stores the reason when the caller asked for one and yields false, so a failing step can
    // leave the function in one statement.
    auto fail = [why](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    if (runQuiet({bin + "/make_board_images", board, src + "/platform/boardimages/labeltext"}) != 0)
        return fail("make_board_images failed");
    if (runQuiet({"sh", src + "/platform/board/install.sh", board}) != 0)
        return fail("the board-script stand-ins do not install");
    if (runQuiet({"bash", src + "/scripts/make-sample-library.sh", board + "/storage/usb1"}) != 0)
        return fail("make-sample-library.sh failed");
    std::error_code error;
    // Errors are not looked at here: each of these folders receives a file below, and a missing
    // folder makes that write fail.
    for (const char* dir : {"/run/shm", "/sys/devices/backlight.2/backlight/backlight.2", "/dev", "/root/zelk"})
        fs::create_directories(board + dir, error);
    // The two link files are rewritten; the others are opened for appending, which creates them
    // when missing and keeps what they already hold.
    const bool ok = writeFile(board + "/run/shm/usb", "usb1\n", false) &&
                    writeFile(board + "/run/shm/eth0", "", false) &&
                    writeFile(board + "/sys/devices/backlight.2/backlight/backlight.2/brightness", "", true) &&
                    writeFile(board + "/dev/fb0", "", true) &&
                    writeFile(board + "/root/zelk/setting.conf", "light 4\nvolumn 40\nlanguage 1\n", true);
    return ok || fail("cannot write the board's files");
}

long long panelMonotonicUs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 500000 ns give 2000500 us; fractions of a microsecond are cut off.
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// --- the key server ----------------------------------------------------------

bool PanelKeyServer::listen()
{
    // On a later failure the descriptor stays in listenFd_, and the destructor closes it.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so the kernel picks a free one; getsockname() then reads back
    // which.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 4) != 0)
        return false;
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, so the accepting thread finds a listening descriptor from its first call.
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

PanelKeyServer::~PanelKeyServer()
{
    // Set before the shutdown below, which wakes the blocked accept4(), so the loop finds the flag
    // up however it comes round.
    stop_ = true;
    if (listenFd_ >= 0)
        ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable())
        acceptThread_.join();
    // The readers are moved out under the lock but joined without it: readLoop() takes the mutex
    // on its way out, and joining while holding it would deadlock.
    std::vector<std::pair<int, std::thread>> readers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readers.swap(readers_);
        client_ = -1;
    }
    // The shutdown ends the blocked recv(). The descriptor is closed only after the join, so its
    // number cannot be reused while the reader still works with it.
    for (auto& [fd, thread] : readers) {
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        ::close(fd);
    }
    if (listenFd_ >= 0)
        ::close(listenFd_);
}

bool PanelKeyServer::waitClient(int timeoutMs)
{
    // Time is counted in sleeps, not read from the clock: 25 ms gives three looks, at about 0, 10
    // and 20 ms, and zero returns false without looking.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (client_ >= 0)
                return true;
        }
        sleepMs(10);
    }
    return false;
}

int PanelKeyServer::connections()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

long long PanelKeyServer::key(uint32_t code, uint16_t state)
{
    const std::vector<uint8_t> frame = keymsg::encodeKey(code, state);
    // Held through the send, so the connection is not replaced midway and two callers cannot mix
    // the bytes of their messages.
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ < 0)
        return -1;
    // Taken after the lock is held, so time spent waiting for it does not count towards a measured
    // reaction.
    const long long t = panelMonotonicUs();
    // With MSG_NOSIGNAL a vanished peer makes the call fail instead of raising SIGPIPE in the test
    // process. A partial write also counts as failure.
    if (::send(client_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        return -1;
    return t;
}

void PanelKeyServer::dropClient()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0)
        ::shutdown(client_, SHUT_RDWR);  // its reader closes it at the end
    // Cleared here rather than left to the reader, so key() and waitClient() see the loss as soon
    // as this returns.
    client_ = -1;
}

std::string PanelKeyServer::received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Each poll scans everything received so far from its beginning, so a message that arrived before
// the call also matches, and the earliest of that type is the one returned.
bool PanelKeyServer::waitMessage(uint16_t type, int timeoutMs, std::string* payload)
{
    const long long deadline = panelMonotonicUs() + timeoutMs * 1000LL;
    for (;;) {
        // Works on a copy, so the reading threads are not held up during the scan.
        const std::string bytes = received();
        size_t at = 0;
        while (at + keymsg::kHeaderSize <= bytes.size()) {
            const keymsg::Header h = keymsg::decodeHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at));
            // totalLength includes the header. A value below the header size would not move the
            // scan on properly (zero would loop for ever), and a message reaching past the end is
            // still arriving; both end this pass, and the next poll starts again.
            if (h.totalLength < keymsg::kHeaderSize || at + h.totalLength > bytes.size())
                break;
            if (h.type == type) {
                if (payload)
                    *payload = bytes.substr(at + keymsg::kHeaderSize, h.totalLength - keymsg::kHeaderSize);
                return true;
            }
            at += h.totalLength;
        }
        // Checked after the scan, so even a timeout of zero looks once.
        if (panelMonotonicUs() >= deadline)
            return false;
        sleepMs(10);
    }
}

void PanelKeyServer::acceptLoop()
{
    while (!stop_) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These two concern a single call or connection, so accepting goes on; other errors,
            // among them the one after the destructor's shutdown, end the thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        int one = 1;
        // Turns off Nagle's delay, so a small key message leaves at once and does not distort the
        // timing.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> lock(mutex_);
        // A connection that slips in while the destructor is at work is closed here and gets no
        // reader.
        if (stop_) {
            ::close(fd);
            return;
        }
        // Only shut down, not closed: the old reader wakes and ends, while its thread and
        // descriptor stay in readers_ until the destructor.
        if (client_ >= 0)
            ::shutdown(client_, SHUT_RDWR);
        client_ = fd;
        ++connections_;
        readers_.emplace_back(fd, std::thread([this, fd] { readLoop(fd); }));
    }
}

void PanelKeyServer::readLoop(int fd)
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(mutex_);
        // The limit is tested before appending, so the buffer may pass 1 MiB by up to 511 bytes.
        // Beyond it bytes are still read but dropped, which keeps the sender from blocking on a
        // full socket.
        if (received_.size() < (1u << 20))
            received_.append(buffer, static_cast<size_t>(n));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A newer connection may already have taken over client_, and it must stay. Comparing numbers
    // is enough because accepted descriptors with a reader stay open until the destructor, so
    // theirs are not handed out twice.
    if (client_ == fd)
        client_ = -1;
}

// --- the program ---------------------------------------------------------------

PanelProgram::PanelProgram(std::string board, std::string display, int keyPort, int servicePort,
                           std::map<std::string, std::string> extraEnv)
    : board_(std::move(board)), display_(std::move(display)), keyPort_(keyPort), servicePort_(servicePort),
      extraEnv_(std::move(extraEnv))
{
}

PanelProgram::~PanelProgram() { stop(); }

long long PanelProgram::start()
{
    // Joins the previous run's reader as well, so no late line of that run lands in the buffers
    // cleared next.
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.clear();
        log_.clear();
        lines_.clear();
    }
    // A map holds each name once, so the settings below replace inherited values instead of
    // standing beside them, and extraEnv_, applied last, wins over both.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq)
            env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    const std::string path = env.count("PATH") ? env["PATH"] : "/usr/bin:/bin";
    // The board's folder comes first, so its scripts are found before programs of the same name on
    // the host. With board /b and no PATH set this gives /b/usr/local/sbin:/usr/bin:/bin.
    env["PATH"] = board_ + "/usr/local/sbin:" + path;
    env["BOARD_ROOT"] = board_;
    env["DISPLAY"] = display_;
    env["QT_QPA_PLATFORM"] = "xcb";
    env["KEYSERVER_PORT"] = std::to_string(keyPort_);
    env["SONVERA_PORT"] = std::to_string(servicePort_);
    env["FRONTPANEL_FRAME_LOG"] = "1";
    env["FRONTPANEL_SHUTDOWN_PAUSE_MS"] = "0";
    for (const auto& [name, value] : extraEnv_)
        env[name] = value;
    std::vector<std::string> text;
    for (const auto& [name, value] : env)
        text.push_back(name + "=" + value);
    int fds[2];
    // Close-on-exec keeps both ends out of unrelated children; a stray copy of the write end would
    // hold back the end of the pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    SpawnFiles files;
    files.outputFd = fds[1];
    files.directory = board_;
    files.dieWithParent = true;
    // These pointers lead into the strings of `text`, which must stay unchanged until the spawn
    // has returned.
    std::vector<char*> envp;
    for (std::string& entry : text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Taken before the spawn, so the frames of the new run carry later times than the value
    // returned.
    const long long t0 = panelMonotonicUs();
    // The parent's write end is closed right afterwards on either outcome; while it was open, the
    // reader would not see the pipe end.
    pid_ = SpawnInOwnGroup({std::string(SONVERA_BUILD_DIR) + "/bin/frontpanel"}, envp.data(), files);
    ::close(fds[1]);
    if (pid_ < 0) {
        pid_ = -1;
        ::close(fds[0]);
        return -1;
    }
    status_ = -1;
    out_ = fds[0];
    reader_ = std::thread([this, fd = out_] { readLoop(fd); });
    return t0;
}

bool PanelProgram::running()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    // ECHILD means the child was already reaped elsewhere: the program is gone, but its status is
    // unknown and becomes -1.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        status_ = r == pid_ ? statusCode(status) : -1;
        ::kill(-pid_, SIGKILL);  // what it left behind in its group
        // Reset only after the group kill, which needs the number. That kill in turn comes before
        // closeReader(), since a surviving group member could hold the pipe open.
        pid_ = -1;
        closeReader();
        return false;
    }
    return true;
}

// Once running() has noticed the end, pid_ is reset and a later call returns -1, not the earlier
// status.
int PanelProgram::waitExit(int timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    const long long deadline = panelMonotonicUs() + timeoutMs * 1000LL;
    while (running()) {
        if (panelMonotonicUs() >= deadline) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            closeReader();
            return -1;
        }
        sleepMs(10);
    }
    return status_;
}

int PanelProgram::stop()
{
    // Makes stop() repeatable: without a running program it only tidies up the reader and the
    // pipe.
    if (pid_ <= 0) {
        closeReader();
        return -1;
    }
    ::kill(pid_, SIGTERM);
    return waitExit(20000);
}

void PanelProgram::closeReader()
{
    // The pipe ends when the program and everything it started are gone; a
    // straggler holding it open is given two seconds.
    readerStopAtUs_ = panelMonotonicUs() + 2000000;
    // The descriptor is closed after this join, not before, because the reader is still polling
    // it.
    if (reader_.joinable())
        reader_.join();
    // Back to zero, or the next run's reader would stop at its first idle poll past the old time.
    readerStopAtUs_ = 0;
    if (out_ >= 0)
        ::close(out_);
    out_ = -1;
}

size_t PanelProgram::frameCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
}

std::vector<PanelFrame> PanelProgram::frames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::string PanelProgram::log()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// Searches the trimmed log, so a line that has scrolled out is no longer found here, although
// countLines() may still count it.
bool PanelProgram::sawLine(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.find(text) != std::string::npos;
}

int PanelProgram::countLines(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    for (const auto& entry : lines_)
        if (entry.second.find(text) != std::string::npos)
            ++n;
    return n;
}

long long PanelProgram::waitFrame(long long afterUs, const std::string& want, int timeoutMs,
                                  const std::string& ignore)
{
    const long long deadline = panelMonotonicUs() + timeoutMs * 1000LL;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Compares the times the program printed, not when the lines arrived. `want` may be
            // part of the classes, `ignore` must equal them whole. With afterUs 1000 and want "A",
            // frames 900 "A", 1200 "B" and 1500 "AB" give 1500.
            for (const PanelFrame& f : frames_)
                if (f.us > afterUs && (want.empty() || f.classes.find(want) != std::string::npos) &&
                    (ignore.empty() || f.classes != ignore))
                    return f.us;
        }
        if (panelMonotonicUs() >= deadline)
            return -1;
        sleepMs(1);
    }
}

long long PanelProgram::waitLine(long long afterUs, const std::string& text, int timeoutMs)
{
    const long long deadline = panelMonotonicUs() + timeoutMs * 1000LL;
    // Kept between polls so that each line is examined once; this relies on lines_ only growing,
    // so start() must not run during the wait.
    size_t next = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (; next < lines_.size(); ++next)
                if (lines_[next].first > afterUs && lines_[next].second.find(text) != std::string::npos)
                    return lines_[next].first;
        }
        if (panelMonotonicUs() >= deadline)
            return -1;
        sleepMs(2);
    }
}

bool PanelProgram::waitQuiet(int quietMs, int timeoutMs, const std::string& ignore)
{
    const long long deadline = panelMonotonicUs() + timeoutMs * 1000LL;
    while (panelMonotonicUs() < deadline) {
        // Stays zero when no frame counts, which reads as quiet since the clock began and succeeds
        // at once.
        long long last = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const PanelFrame& f : frames_)
                if (ignore.empty() || f.classes != ignore)
                    last = std::max(last, f.us);
        }
        // With quietMs 150 and the last frame at 1000000 us, this holds once the clock has passed
        // 1150000.
        if (panelMonotonicUs() - last > quietMs * 1000LL)
            return true;
        sleepMs(20);
    }
    return false;
}

void PanelProgram::readLoop(int fd)
{
    // Carries an unfinished line over to the next read, as a read may end anywhere within a line.
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        // The 50 ms limit lets the thread notice a stop time. It is looked at only when nothing is
        // waiting, so output already in the pipe is still taken in.
        if (::poll(&p, 1, 50) == 0) {
            const long long stopAt = readerStopAtUs_;
            if (stopAt != 0 && panelMonotonicUs() > stopAt)
                return;
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        if (debugOutput() && ::write(STDERR_FILENO, buffer, static_cast<size_t>(n)) < 0) {
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            long long us = 0;
            char classes[512] = "";
            const size_t at = line.find("frame drawn at ");
            std::lock_guard<std::mutex> lock(mutex_);
            // One converted field is enough, so a frame with no classes still counts. "frame drawn
            // at 1500 us: A" becomes {1500, "A"}; the name list ends at white space or after 511
            // characters, leaving room for the terminator.
            if (at != std::string::npos &&
                std::sscanf(line.c_str() + at, "frame drawn at %lld us: %511s", &us, classes) >= 1) {
                frames_.push_back({us, classes});
            } else {
                // The log keeps its last two MiB (a sanitizer report comes
                // last); the lines for the waits are kept up to a bound.
                log_ += line + "\n";
                // Cutting to 1 MiB only once 2 MiB is passed spares moving the whole text for
                // every line.
                if (log_.size() > (2u << 20))
                    log_.erase(0, log_.size() - (1u << 20));
                // Past this bound waitLine() and countLines() see no new lines, while log_ goes on
                // taking them.
                if (lines_.size() < 500000)
                    lines_.emplace_back(panelMonotonicUs(), line);
            }
        }
    }
}
