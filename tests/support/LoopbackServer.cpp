#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

namespace {

// Uses the steady clock so that a change of the system time cannot shorten or stretch a timeout.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int CountDirEntries(const char* path)
{
    DIR* dir = opendir(path);
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (struct dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.')
            ++n;
    }
    closedir(dir);
    // opendir() itself holds a descriptor, which appears in the listing of /proc/self/fd and must
    // not count as one of the caller's. Listing the tasks has no such extra entry.
    return n - (std::strcmp(path, "/proc/self/fd") == 0 ? 1 : 0); // the DIR itself
}

// Returns the port the kernel chose, in host byte order, or 0 if bind fails.
int BindLoopback(int fd)
{
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0)
        return 0;
    socklen_t len = sizeof(sin);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    return ntohs(sin.sin_port);
}

// Waits for fd to become readable; -1 timeout, 0 ready.
int PollIn(int fd, int64_t deadline)
{
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return -1;
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 100 ms, which also keeps the 64-bit remainder within poll's
        // int argument. Interrupted calls go round again with the time recalculated.
        int rc = poll(&p, 1, static_cast<int>(left > 100 ? 100 : left));
        // Errors and hang-ups also count as ready, leaving the following recv() to report them.
        if (rc > 0)
            return 0;
        if (rc < 0 && errno != EINTR)
            return -1;
    }
}

} // namespace

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    while (!pred()) {
        // One last check after the deadline catches a condition that became true during the final
        // sleep.
        if (NowMs() > deadline)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int CountOpenFds() { return CountDirEntries("/proc/self/fd"); }
int CountThreads() { return CountDirEntries("/proc/self/task"); }

// On false, part of the data may already have been sent. The deadline is checked just when the
// socket cannot take more, so steady progress is never cut off.
bool SendAll(int fd, const char* data, size_t length, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    size_t sent = 0;
    while (sent < length) {
        // MSG_DONTWAIT keeps a full socket buffer from blocking past the deadline, and
        // MSG_NOSIGNAL makes a closed peer an error instead of a signal.
        ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (NowMs() > deadline)
                return false;
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 50);
            continue;
        }
        return false;
    }
    return true;
}

bool SendAll(int fd, const std::string& data, int timeoutMs)
{
    return SendAll(fd, data.data(), data.size(), timeoutMs);
}

namespace {

// Reads until the peer closes, the deadline passes or room(got) says no more
// bytes are wanted (0); room caps the size of each read.
template <typename Room>
std::string RecvWhile(int fd, int timeoutMs, Room room)
{
    int64_t deadline = NowMs() + timeoutMs;
    std::string got;
    char buf[4096];
    for (size_t want = room(got); want > 0; want = room(got)) {
        if (PollIn(fd, deadline) != 0)
            break;
        // The cap keeps bytes beyond the request in the socket for the next read: for 5000 wanted
        // bytes, the reads ask for at most 4096 and then 904.
        ssize_t n = recv(fd, buf, want < sizeof(buf) ? want : sizeof(buf), MSG_DONTWAIT);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

} // namespace

// The result can hold bytes after the marker, since reads are not capped here. On timeout or close
// it returns what arrived, so callers must check that the marker is there.
std::string RecvUntil(int fd, const std::string& marker, int timeoutMs)
{
    return RecvWhile(fd, timeoutMs, [&marker](const std::string& got) -> size_t {
        return got.find(marker) == std::string::npos ? SIZE_MAX : 0;
    });
}

std::string RecvBytes(int fd, size_t want, int timeoutMs)
{
    return RecvWhile(fd, timeoutMs, [want](const std::string& got) -> size_t {
        return got.size() < want ? want - got.size() : 0;
    });
}

std::string RecvToEnd(int fd, int timeoutMs)
{
    return RecvWhile(fd, timeoutMs, [](const std::string&) -> size_t { return SIZE_MAX; });
}

bool ConnectLoopback(int fd, int port)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

// Data that arrives first is read and thrown away, because the end of the stream appears only
// after it. A connection error such as a reset counts as closed too.
bool WaitPeerClosed(int fd, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    char buf[4096];
    for (;;) {
        if (PollIn(fd, deadline) != 0)
            return false;
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return true;
    }
}

TcpTestServer::TcpTestServer(Handler handler, int backlog)
    : handler_(std::move(handler))
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    port_ = static_cast<uint16_t>(BindLoopback(listenFd_));
    listen(listenFd_, backlog);
    // Started last, when the listener and port are set, as the loop polls the descriptor at once.
    acceptThread_ = std::thread(&TcpTestServer::AcceptLoop, this);
}

TcpTestServer::~TcpTestServer()
{
    // The accept loop sees this flag within about 20 ms. Its thread is joined before the workers
    // are collected, so none can be added later. Nothing here interrupts a handler, so each must
    // return by itself or the destructor waits forever.
    stop_ = true;
    acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers)
        t.join();
    close(listenFd_);
}

void TcpTestServer::AcceptLoop()
{
    // Handlers inherit this mask: a write to a vanished client fails with
    // EPIPE instead of killing the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // Must come before the first worker starts, because a thread copies the mask of its creator at
    // creation.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        int rc = poll(&p, 1, 20);
        if (rc <= 0)
            continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++accepted_;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back([this, fd] {
            handler_(fd);
            // The server closes the socket after the handler returns, so a handler must not close
            // it itself: the number could by then belong to another connection.
            close(fd);
        });
    }
}

FullBacklogListener::FullBacklogListener()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    port_ = static_cast<uint16_t>(BindLoopback(listenFd_));
    listen(listenFd_, 1);
    // Fill the accept queue one connection at a time until the kernel says
    // it is over its limit; from then on it drops every new SYN.
    for (int i = 0; i < 8; ++i) {
        tcp_info info;
        std::memset(&info, 0, sizeof(info));
        socklen_t len = sizeof(info);
        // With a limit of 1 the queue counts as full at 2 entries, since the test is "greater
        // than". The loop thus normally adds two connections and finds 2 > 1 on its third pass.
        getsockopt(listenFd_, IPPROTO_TCP, TCP_INFO, &info, &len);
        // For a listener: unacked = queued connections, sacked = the limit.
        if (info.tcpi_unacked > info.tcpi_sacked) {
            ready_ = true;
            break;
        }
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{5, 0};
        // On Linux the send timeout also limits a blocking connect(), so a dropped SYN ends the
        // attempt after 5 seconds.
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        sockaddr_in sin;
        std::memset(&sin, 0, sizeof(sin));
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sin.sin_port = htons(port_);
        if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
            close(fd);
            break;
        }
        // The connection stays open until the destructor, which closes it together with the
        // listener.
        fillers_.push_back(fd);
        unsigned queued = static_cast<unsigned>(fillers_.size());
        // connect() can return before the listener has queued the connection. Waiting for the
        // count to catch up keeps the next pass from judging by an old number.
        WaitUntil([&] {
            tcp_info ti;
            std::memset(&ti, 0, sizeof(ti));
            socklen_t l = sizeof(ti);
            getsockopt(listenFd_, IPPROTO_TCP, TCP_INFO, &ti, &l);
            return ti.tcpi_unacked >= queued;
        }, 5000);
    }
}

FullBacklogListener::~FullBacklogListener()
{
    for (int fd : fillers_)
        close(fd);
    close(listenFd_);
}

SilentListener::SilentListener()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    port_ = static_cast<uint16_t>(BindLoopback(fd_));
    if (listen(fd_, 64) != 0)
        port_ = 0;
}

SilentListener::~SilentListener()
{
    close(fd_);
}

// The socket is bound but never listens, so connecting to the port is refused. Keeping it open
// reserves the number, which stops the system from giving it to another socket during the test.
ClosedPort::ClosedPort()
{
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    port_ = static_cast<uint16_t>(BindLoopback(fd_));
}

ClosedPort::~ClosedPort()
{
    close(fd_);
}

} // namespace nettest
