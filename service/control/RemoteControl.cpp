#include "control/RemoteControl.h"

#include "Common.h"
#include "ControlCommand.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const int kMaxEvents = 20;
const int kBufferSize = 8192;

void SleepMs(int ms)
{
    usleep(static_cast<useconds_t>(ms) * 1000);
}

const char kStartMarker[] = "--b--";
const char kEndMarker[] = "--0--";
const size_t kMarkerLength = 5;

// True when text holds something besides blanks and line ends.
bool HasContent(const std::string& text, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ' && text[i] != '\t')
            return true;
    return false;
}

// How many bytes at the end of text could begin a start marker.
size_t MarkerPrefixAtEnd(const std::string& text)
{
    for (size_t keep = std::min(text.size(), kMarkerLength - 1); keep > 0; --keep)
        if (text.compare(text.size() - keep, keep, kStartMarker, keep) == 0)
            return keep;
    return 0;
}

bool SetNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Removes the socket file at path: 0 when it is gone (or was never there),
// -1 when something other than a socket is there (it is left alone).
int RemoveSocketFile(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISSOCK(st.st_mode))
        return -1;
    unlink(path.c_str());
    return 0;
}

// True when a server answers on the local socket at addr: its file is no
// leftover of an earlier run but the live path of a running one.
bool SocketFileAnswers(const struct sockaddr_un& addr)
{
    // Non-blocking: a server whose backlog is full answers EAGAIN at once.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return false;
    const bool answers = connect(probe, reinterpret_cast<const struct sockaddr*>(&addr), sizeof(addr)) == 0 ||
                         errno == EAGAIN;
    close(probe);
    return answers;
}

// Makes the listening socket non-blocking, binds and listens: 0, or -1 with
// the socket closed and the failing step printed.
int BindAndListen(int fd, const struct sockaddr* addr, socklen_t length)
{
    const char* failure = nullptr;
    if (!SetNonBlocking(fd))
        failure = "set non blocking fails\r\n";
    else if (bind(fd, addr, length) != 0)
        failure = "listen socket bind fails\r\n";
    // The system's limit: a burst of connects must not be refused and left
    // to the clients' retry.
    else if (listen(fd, SOMAXCONN) != 0)
        failure = "start listen fails \r\n";
    if (failure == nullptr)
        return 0;
    printf("%s", failure);
    close(fd);
    return -1;
}
} // namespace

CRemoteControl::CRemoteControl() = default;

CRemoteControl::~CRemoteControl()
{
    // Destroying a std::thread that is still joinable ends the process, so the join in stop() has
    // to come first. On an object that was never started it finds nothing to close.
    stop();
}

int CRemoteControl::start()
{
    return start(ControlPort());
}

int CRemoteControl::start(int port)
{
    if (!createEpoll())
        return -1;
    listenFd_ = openTcpSocket(port);
    return startLoop();
}

int CRemoteControl::startUnix(const std::string& path)
{
    if (!createEpoll())
        return -1;
    listenFd_ = openUnixSocket(path.empty() ? BoardPath(kUnixSocketPath) : path);
    return startLoop();
}

bool CRemoteControl::createEpoll()
{
    if (thread_.joinable())
        return false;
    epollFd_ = epoll_create(10);
    if (epollFd_ < 0) {
        printf("create service socket fails\r\n");
        return false;
    }
    return true;
}

int CRemoteControl::startLoop()
{
    if (listenFd_ < 0) {
        printf("create service socket fails\r\n");
        close(epollFd_);
        epollFd_ = -1;
        return -1;
    }
    struct epoll_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.events = EPOLLIN | EPOLLET;
    ev.data.fd = listenFd_;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);

    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake >= 0) {
        struct epoll_event wev;
        memset(&wev, 0, sizeof(wev));
        wev.events = EPOLLIN;
        wev.data.fd = wake;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, wake, &wev);
        ScopedLock lock(wakeMutex_);
        wakeFd_ = wake;
    }

    // Set before the thread exists, so that an early stop() ends it.
    running_ = true;
    thread_ = std::thread([this] { serviceLoop(); });
    return 0;
}

int CRemoteControl::openTcpSocket(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("create listen socket fails\r\n");
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "0.0.0.0", &addr.sin_addr);
    if (BindAndListen(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0)
        return -1;
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len);
    boundPort_ = ntohs(addr.sin_port);
    printf("service start ok\r\n");
    printf("listen port:%d\r\n", boundPort_);
    fflush(stdout);
    return fd;
}

int CRemoteControl::openUnixSocket(const std::string& path)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() > kMaxSocketPath || path.size() >= sizeof(addr.sun_path)) {
        printf("socket file path too long:%zu\r\n", path.size());
        return -1;
    }
    memcpy(addr.sun_path, path.data(), path.size());
    // Only a socket left behind by an earlier run is removed: a regular file
    // or a folder at the path is someone else's and refuses the start, and so
    // does a socket a running server still answers on (taking its path would
    // leave that server without new clients).
    if (SocketFileAnswers(addr)) {
        printf("socket file path is in use:%s\r\n", path.c_str());
        return -1;
    }
    if (RemoveSocketFile(path) < 0) {
        printf("socket file path is no socket:%s\r\n", path.c_str());
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("create listen socket fails\r\n");
        return -1;
    }
    if (BindAndListen(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
        (void)RemoveSocketFile(path); // bound before listen failed: the file exists
        return -1;
    }
    socketPath_ = path;
    printf("service start ok\r\n");
    printf("socket file path:%s\r\n", path.c_str());
    fflush(stdout);
    return fd;
}

void CRemoteControl::closeListenSocket()
{
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
    if (!socketPath_.empty()) {
        (void)RemoveSocketFile(socketPath_);
        socketPath_.clear();
    }
}

int CRemoteControl::stop()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    int result = -1;
    if (epollFd_ >= 0) {
        if (listenFd_ >= 0)
            result = epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
        close(epollFd_);
        epollFd_ = -1;
    }
    closeListenSocket();
    {
        ScopedLock lock(wakeMutex_);
        if (wakeFd_ >= 0)
            close(wakeFd_);
        wakeFd_ = -1;
    }
    boundPort_ = 0;
    return result;
}

void CRemoteControl::serviceLoop()
{
    pthread_setname_np(pthread_self(), "sonvera-control"); // for per-thread figures
    struct epoll_event events[kMaxEvents];
    int64_t lastTimer = GetTickMs();
    int waitMs = 2;
    int wakeSeen;
    {
        ScopedLock lock(wakeMutex_);
        wakeSeen = wakeFd_; // fixed while the thread runs: stop() closes it after the join
    }
    while (running_) {
        int n = epoll_wait(epollFd_, events, kMaxEvents, waitMs);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            uint32_t what = events[i].events;
            if (fd == wakeSeen) {
                uint64_t count = 0;
                ssize_t ignored = read(fd, &count, sizeof(count));
                (void)ignored;
            } else if (fd <= 0) {
                SleepMs(1);
            } else if (fd == listenFd_) {
                acceptClients();
                SleepMs(1);
            } else if (what & EPOLLIN) {
                readClient(fd, (what & (EPOLLHUP | EPOLLERR)) != 0);
            } else if (what & (EPOLLHUP | EPOLLERR)) {
                printf("Client closed at %d\n", fd);
                closeClient(fd);
            } else {
                printf("other event.\r\n");
                SleepMs(1);
            }
        }
        bool sent = delegate_ != nullptr && delegate_->onIdle() >= 0;
        int64_t frameDueMs = flushAll();
        int64_t now = GetTickMs();
        if (now - lastTimer < kTimerMs && now >= lastTimer) {
            SleepMs(1);
            // With a message just sent there may be more: look again at once.
            // Otherwise wait for a socket, a wake(), the timer, a client's
            // next due frame or the delegate's next due work.
            int64_t wait = 0;
            if (!sent) {
                wait = kTimerMs - (GetTickMs() - lastTimer);
                int due = delegate_ != nullptr ? delegate_->idleWorkDueMs() : -1;
                if (due >= 0)
                    wait = std::min<int64_t>(wait, due);
                if (frameDueMs >= 0)
                    wait = std::min<int64_t>(wait, frameDueMs);
            }
            waitMs = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(kTimerMs, wait)));
            continue;
        }
        lastTimer = now;
        if (delegate_ != nullptr)
            delegate_->onTimer(now);
        waitMs = 0;
    }
    printf("service thread exit \r\n");
    fflush(stdout);
}

void CRemoteControl::acceptClients()
{
    // Edge-triggered: take every waiting connection, or a second client that
    // connected at the same moment would never be seen.
    for (;;) {
        struct sockaddr_storage peer;
        socklen_t len = sizeof(peer);
        int fd = accept4(listenFd_, reinterpret_cast<struct sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                printf("accept fail.\r\n");
            return;
        }
        if (peer.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const struct sockaddr_in*>(&peer);
            char address[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &in->sin_addr, address, sizeof(address));
            printf("Connect from %s:%d\n", address, ntohs(in->sin_port));
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        } else {
            printf("Connect from %s\n", socketPath_.c_str());
        }
        fflush(stdout);
        SetNonBlocking(fd);
        {
            ScopedLock lock(clientMutex_);
            outboxes_[fd] = Outbox();
        }
        partial_.erase(fd);
        struct epoll_event ev;
        memset(&ev, 0, sizeof(ev));
        ev.events = EPOLLIN | EPOLLET | EPOLLRDHUP;
        ev.data.fd = fd;
        epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
    }
}

void CRemoteControl::readClient(int fd, bool hangUp)
{
    char buffer[kBufferSize];
    std::string text;
    bool peerClosed = false;
    bool readFailed = false;
    bool capped = false;
    for (;;) {
        if (text.size() >= kMaxDrainBytes) {
            capped = true;
            break;
        }
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got == 0) {
            peerClosed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            readFailed = true;
        }
        break;
    }

    if (!text.empty())
        handleReceived(fd, text);
    if (readFailed)
        printf("read() fail.\r\n");

    // A reset or failed connection never signals again on an edge-triggered
    // set: close it now like a peer that closed.
    if (peerClosed || readFailed || hangUp) {
        printf("Client closed at %d\n", fd);
        fflush(stdout);
        closeClient(fd);
    } else if (capped) {
        // More is waiting: re-arm so that the next pass reads on instead of
        // this one gathering without bound.
        printf("receive message too long, %zu bytes taken in this pass\r\n", text.size());
        struct epoll_event ev;
        memset(&ev, 0, sizeof(ev));
        ev.events = EPOLLIN | EPOLLET | EPOLLRDHUP;
        ev.data.fd = fd;
        epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &ev);
    }
}

void CRemoteControl::handleReceived(int fd, std::string& received)
{
    std::string text;
    auto carried = partial_.find(fd);
    if (carried != partial_.end()) {
        text.swap(carried->second);
        partial_.erase(carried);
        text += received;
    } else {
        text.swap(received);
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find(kStartMarker, pos);
        if (start == std::string::npos) {
            // Keep what may be the beginning of the next frame's marker.
            size_t keep = MarkerPrefixAtEnd(text);
            size_t junkEnd = std::max(pos, text.size() - keep);
            if (HasContent(text, pos, junkEnd))
                printf("receive message,format not well: %s\r\n",
                       LogExcerpt(text.substr(pos, junkEnd - pos)).c_str());
            if (keep > 0 && junkEnd < text.size())
                partial_[fd] = text.substr(junkEnd);
            return;
        }
        if (HasContent(text, pos, start))
            printf("receive message,format not well: %s\r\n",
                   LogExcerpt(text.substr(pos, start - pos)).c_str());
        size_t end = text.find(kEndMarker, start + kMarkerLength);
        if (end == std::string::npos) {
            if (text.size() - start > kMaxFrameBytes)
                printf("receive message,format not well: %s\r\n",
                       LogExcerpt(text.substr(start)).c_str());
            else
                partial_[fd] = text.substr(start); // the rest is still on its way
            return;
        }
        size_t next = end + kMarkerLength;
        if (next < text.size() && text[next] == '\n')
            ++next;
        std::string frame = text.substr(start, next - start);
        if (CControlCommand::IsCompleteFrame(frame) == 1)
            onMessage(fd, frame);
        else
            printf("receive message,format not well: %s\r\n", LogExcerpt(frame).c_str());
        pos = next;
    }
}

void CRemoteControl::closeClient(int fd)
{
    if (epollFd_ >= 0)
        epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
    partial_.erase(fd);
    if (!removeClient(fd)) {
        ScopedLock lock(clientMutex_);
        outboxes_.erase(fd);
        close(fd);
    }
    if (delegate_ != nullptr)
        delegate_->onClientClosed(fd);
}

// A text that does not parse is dropped without a reply. The command lives on this stack frame,
// with the socket number a reply will need.
void CRemoteControl::onMessage(int fd, const std::string& text)
{
    CControlCommand message(fd);
    if (message.Parse(text) != 0)
        return;
    const std::string name = message.GetCmd();
    if (name == "register")
        registerClient(&message);
    else if (name == "unregister")
        unregisterClient(&message);
    else if (delegate_ != nullptr)
        delegate_->onCommand(&message);
}

void CRemoteControl::registerClient(CControlCommand* message)
{
    RemoteClientInfo info;
    info.fd = message->GetFd();
    info.clientType = message->GetInt("clientType");
    snprintf(info.clientName, sizeof(info.clientName), "%s", message->GetString("clientName").c_str());
    info.time = static_cast<int>(time(nullptr));
    struct sockaddr_in peer;
    socklen_t len = sizeof(peer);
    if (getpeername(info.fd, reinterpret_cast<struct sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET)
        inet_ntop(AF_INET, &peer.sin_addr, info.peerAddress, sizeof(info.peerAddress));

    std::unique_ptr<CControlCommand> reply(message->MakeReply());
    reply->SetInt("result", 0);
    ScopedLock lock(clientMutex_);
    clients_.push_back(info);
    queueFrameLocked(info.fd, reply->Serialize(), false, 0);
}

void CRemoteControl::unregisterClient(CControlCommand* message)
{
    int fd = message->GetFd();
    printf("remove client:%d\r\n", fd);
    bool closed = removeClient(fd);
    if (closed) {
        if (epollFd_ >= 0)
            epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        partial_.erase(fd);
        if (delegate_ != nullptr)
            delegate_->onClientClosed(fd);
        return; // its socket is gone: the reply would go nowhere, or to a stranger
    }
    CControlCommand* reply = message->MakeReply();
    reply->SetInt("result", 0);
    SendCommandResponse(reply);
    delete reply;
}

bool CRemoteControl::removeClient(int fd)
{
    ScopedLock lock(clientMutex_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->fd == fd) {
            clients_.erase(it);
            outboxes_.erase(fd);
            close(fd);
            // Further records of a client that registered more than once name
            // a closed socket now; the next connection may get the same
            // number and must not inherit them.
            clients_.remove_if([fd](const RemoteClientInfo& info) { return info.fd == fd; });
            return true;
        }
    }
    return false;
}

std::string CRemoteControl::getClientName(int fd)
{
    ScopedLock lock(clientMutex_);
    for (const RemoteClientInfo& info : clients_)
        if (info.fd == fd)
            return info.clientName;
    return std::string();
}

size_t CRemoteControl::clientCount()
{
    ScopedLock lock(clientMutex_);
    return clients_.size();
}
