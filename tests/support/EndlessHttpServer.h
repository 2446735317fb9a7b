// A loopback http server whose every answer is 200 followed by bytes that
// never end and never make an audio stream: a hostile or broken radio
// station. Bytes keep coming until the client goes away or the server is
// destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "LoopbackServer.h"

namespace nettest {

// Bytes that keep a demuxer busy without ever giving it an audio stream.
enum class Garbage {
    TransportNullPackets,  // MPEG-TS null packets: a transport stream with no programme
    EndlessWavChunk,       // a WAV header, then a chunk of ~2 GiB that is skipped byte by byte
};

class EndlessHttpServer {
public:
    // pauseMs between blocks makes a trickle; blockBytes (when above 0)
    // shortens each block.
    EndlessHttpServer(Garbage kind, int pauseMs, size_t blockBytes = 0);
    ~EndlessHttpServer();
    EndlessHttpServer(const EndlessHttpServer&) = delete;
    EndlessHttpServer& operator=(const EndlessHttpServer&) = delete;

    std::string url() const;
    // Body bytes sent so far, over all connections.
    int64_t sent() const { return sent_.load(); }

private:
    void serve(int fd);

    std::string head_;
    std::string block_;
    int pauseMs_;
    std::atomic<int64_t> sent_{0};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<TcpTestServer> server_;
};

}  // namespace nettest
