/*
 * Serves a fixed byte vector over HTTP on loopback, with one accept thread and one worker thread
 * per connection. Each worker reads a request header, answers it with all or part of the body, and
 * may then hold the connection silent. The stopping_ flag ends the loops, mutex_ guards the lists
 * of workers and open descriptors, and stallMutex_ with stallChanged_ links stalled workers to
 * waitForStall() and stop(). Teardown in stop() follows a fixed order: wake the stalled workers,
 * join the accept thread, shut the sockets down, join the workers, close the listener.
 */
#include "HttpFileServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <strings.h>

HttpFileServer::HttpFileServer(std::vector<uint8_t> body) : HttpFileServer(std::move(body), Options()) {}

HttpFileServer::HttpFileServer(std::vector<uint8_t> body, Options options)
    : body_(std::move(body)), options_(std::move(options)) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("bind/listen");
    }
    // Port 0 let the kernel pick a free port, so the real number has to be read back before url()
    // can use it.
    socklen_t length = sizeof(address);
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts last because acceptLoop() uses listenFd_ at once.
    acceptThread_ = std::thread(&HttpFileServer::acceptLoop, this);
}

HttpFileServer::~HttpFileServer() { stop(); }

std::string HttpFileServer::url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

// Returns false on timeout. Workers change stalled_ under stallMutex_, so an increase cannot slip
// in between the check and the wait.
bool HttpFileServer::waitForStall(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(stallMutex_);
    return stallChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return stalled_.load() >= count; });
}

void HttpFileServer::stop() {
    // The exchange lets one call do the teardown. A later one, such as the destructor after an
    // explicit stop(), finds stopping_ already set and returns.
    if (stopping_.exchange(true)) {
        if (acceptThread_.joinable()) acceptThread_.join();
        return;
    }
    {
        // The empty critical section matters: stopping_ is set without this mutex, so a worker
        // could have tested it and not yet gone to sleep. Taking the lock waits until that worker
        // is really waiting, so the notification below is not lost.
        std::lock_guard<std::mutex> lock(stallMutex_);
    }
    stallChanged_.notify_all();
    // Joining the accept thread first means no worker can be added after the list is taken.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // shutdown() wakes workers blocked on a socket but leaves closing to serve(), which owns
        // the descriptor.
        for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    // The join runs without mutex_, because each worker needs that lock to remove its descriptor
    // before it ends.
    for (auto& worker : workers) worker.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

void HttpFileServer::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit bounds how long a stop request goes unnoticed.
        int ready = poll(&p, 1, 50);
        if (ready <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            break;
        }
        // The descriptor is listed before its worker exists, so stop() can reach it and the
        // worker's own removal finds it.
        openFds_.push_back(fd);
        workers_.emplace_back(&HttpFileServer::serve, this, fd);
    }
}

bool HttpFileServer::sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        if (stopping_) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void HttpFileServer::serve(int fd) {
    std::string request;
    char buffer[4096];
    // The size limit is tested before each read, so the text can pass 65536 by almost one buffer.
    while (!stopping_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
    }
    if (!stopping_ && request.find("\r\n\r\n") != std::string::npos) {
        requests_++;
        int64_t total = static_cast<int64_t>(body_.size());
        int64_t start = 0;
        bool ranged = false;
        // Header names are case-insensitive, so the search runs on a lowered copy. Lowering keeps
        // the length, so the offset found also fits the original text.
        std::string lower = request;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        size_t range = lower.find("\r\nrange: bytes=");
        if (options_.acceptRanges && options_.sendLength && range != std::string::npos) {
            // strtoll stops at the dash: "bytes=100-" gives 100. For a 1000-byte body the reply
            // then says "bytes 100-999/1000" with a length of 900.
            start = strtoll(request.c_str() + range + strlen("\r\nrange: bytes="), nullptr, 10);
            ranged = true;
        }
        bool head = request.compare(0, 5, "HEAD ") == 0;
        std::string header;
        if (ranged && start >= total && total > 0) {
            header = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                     std::to_string(total) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(fd, header.data(), header.size());
        } else {
            if (ranged) {
                header = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                         std::to_string(start) + "-" + std::to_string(total - 1) + "/" +
                         std::to_string(total) + "\r\n";
            } else {
                header = "HTTP/1.1 200 OK\r\n";
            }
            header += "Content-Type: " + options_.contentType + "\r\n";
            if (options_.sendLength)
                header += "Content-Length: " + std::to_string(total - start) + "\r\n";
            if (options_.acceptRanges && options_.sendLength) header += "Accept-Ranges: bytes\r\n";
            header += "Connection: close\r\n\r\n";
            bool ok = sendAll(fd, header.data(), header.size());
            int64_t end = total;
            // With a 1000-byte body and stallAfter 400, a start of 0 sends 400 bytes and a start
            // of 100 sends 300, then both go silent. A start of 400 sends the remaining 600.
            // Content-Length still announces the full remainder, so the client keeps waiting.
            bool stall = options_.stallAfter >= 0 && start < options_.stallAfter &&
                         options_.stallAfter < total;
            if (stall) end = options_.stallAfter;
            if (ok && !head && end > start)
                ok = sendAll(fd, reinterpret_cast<const char*>(body_.data()) + start,
                             static_cast<size_t>(end - start));
            if (ok && !head && stall) {
                std::unique_lock<std::mutex> lock(stallMutex_);
                stalled_++;
                stallChanged_.notify_all();
                // Waiting releases stallMutex_, so other workers can stall too. Notifications
                // meant for waitForStall() also wake this thread, hence the predicate.
                stallChanged_.wait(lock, [&] { return stopping_.load(); });
                stalled_--;
            }
        }
    }
    {
        // Removal and close share one lock, so stop() never shuts down a descriptor number that
        // the system has already given to another connection.
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
        ::close(fd);
    }
}
