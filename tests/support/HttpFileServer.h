// A small HTTP/1.1 file server on 127.0.0.1 (port chosen by the system) for
// tests of network sources. It serves one body for every GET path, honours
// "Range: bytes=N-" and can stall: after a number of body bytes it sends
// nothing more and keeps the connection open until stop().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpFileServer {
public:
    struct Options {
        // Offset in the body at which a response goes silent; -1 never
        // stalls. A range request that starts at or after it is served in
        // full (a prober that looks at the end of a file still gets there).
        int64_t stallAfter = -1;
        std::string contentType = "application/octet-stream";
        bool acceptRanges = true;
        // Without a length (and without ranges) the body looks like a live
        // stream of unknown size.
        bool sendLength = true;
    };

    explicit HttpFileServer(std::vector<uint8_t> body);
    HttpFileServer(std::vector<uint8_t> body, Options options);
    ~HttpFileServer();
    HttpFileServer(const HttpFileServer&) = delete;
    HttpFileServer& operator=(const HttpFileServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/<name>"
    std::string url(const std::string& name = "audio") const;
    int requests() const { return requests_.load(); }
    // Connections currently held silent by the stall.
    int stalledConnections() const { return stalled_.load(); }
    // Waits (bounded) until at least `count` connections are stalled.
    bool waitForStall(int count, int timeoutMs) const;
    // Closes the listener and every connection; joins all threads.
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    bool sendAll(int fd, const char* data, size_t size);

    std::vector<uint8_t> body_;
    Options options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> stalled_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    mutable std::mutex stallMutex_;
    mutable std::condition_variable stallChanged_;
    std::vector<std::thread> workers_;
    std::vector<int> openFds_;
};
