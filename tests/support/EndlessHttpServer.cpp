#include "EndlessHttpServer.h"

#include <chrono>
#include <thread>

namespace nettest {

namespace {

std::string garbageHead(Garbage kind) {
    if (kind == Garbage::EndlessWavChunk)
        return std::string("RIFF\xff\xff\xff\xffWAVEjunk\xff\xff\xff\x7f", 20);
    return std::string();
}

std::string garbageBlock(Garbage kind) {
    if (kind == Garbage::EndlessWavChunk) return std::string(65536, '\0');
    std::string packet("\x47\x1f\xff\x10", 4);
    packet.append(184, '\xff');
    std::string block;
    for (int i = 0; i < 64; ++i) block += packet;
    return block;
}

}  // namespace

EndlessHttpServer::EndlessHttpServer(Garbage kind, int pauseMs, size_t blockBytes)
    : head_(garbageHead(kind)), block_(garbageBlock(kind)), pauseMs_(pauseMs) {
    if (blockBytes > 0 && blockBytes < block_.size()) block_.resize(blockBytes);
    server_ = std::make_unique<TcpTestServer>([this](int fd) { serve(fd); });
}

EndlessHttpServer::~EndlessHttpServer() {
    stopping_ = true;
    server_.reset();  // joins the handlers
}

std::string EndlessHttpServer::url() const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + "/radio";
}

void EndlessHttpServer::serve(int fd) {
    RecvUntil(fd, "\r\n\r\n", 5000);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + head_;
    if (!SendAll(fd, reply, 5000)) return;
    while (!stopping_) {
        if (!SendAll(fd, block_, 2000)) return;
        sent_ += static_cast<int64_t>(block_.size());
        if (pauseMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
    }
}

}  // namespace nettest
