// Loopback servers and helpers for tests of the network clients.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// Polls pred every few milliseconds until it holds or timeoutMs passed.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000);

// Entries of /proc/self/fd and /proc/self/task.
int CountOpenFds();
int CountThreads();

// Sends everything (blocking socket semantics with poll); false on failure.
bool SendAll(int fd, const std::string& data, int timeoutMs = 20000);
bool SendAll(int fd, const char* data, size_t length, int timeoutMs = 20000);
// Reads until marker has been seen (or the peer closed / timeout); returns
// what was read, marker included.
std::string RecvUntil(int fd, const std::string& marker, int timeoutMs = 20000);
// Reads until the peer closes or timeout; returns everything.
std::string RecvToEnd(int fd, int timeoutMs = 20000);
// Reads exactly n bytes (less on close/timeout).
std::string RecvBytes(int fd, size_t n, int timeoutMs = 20000);
// Waits until the peer closed its side (reads and drops data meanwhile).
bool WaitPeerClosed(int fd, int timeoutMs = 20000);
// Connects the socket fd to 127.0.0.1:port; false when refused.
bool ConnectLoopback(int fd, int port);

// A listening loopback socket on a free port; every accepted connection
// is handed to the handler on its own thread. The handler must return in
// bounded time; the destructor stops accepting and joins every handler.
class TcpTestServer {
public:
    using Handler = std::function<void(int fd)>;
    explicit TcpTestServer(Handler handler, int backlog = 16);
    ~TcpTestServer();
    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }
    // True while the server is being destroyed; handlers may poll it.
    bool stopping() const { return stop_; }

private:
    void AcceptLoop();

    Handler handler_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

// A loopback listener that never accepts and whose accept queue is full,
// so the kernel drops every further connection attempt: a connect to it
// stays in progress until the client gives up.
class FullBacklogListener {
public:
    FullBacklogListener();
    ~FullBacklogListener();
    uint16_t port() const { return port_; }
    bool ready() const { return ready_; }

private:
    int listenFd_ = -1;
    uint16_t port_ = 0;
    bool ready_ = false;
    std::vector<int> fillers_;
};

// A loopback listener that takes connections (the kernel completes them
// into its queue) and never reads or answers anything: a peer that stalls.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A loopback port on which nothing listens (bound but not listening, so no
// other test can take it while this object lives).
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

} // namespace nettest
