// A loopback HTTP server that reads one request and answers with a
// scripted reply, split at chosen byte offsets: each further piece leaves
// only after the client reports it received everything sent before, so the
// client sees the pieces in separate reads.
#pragma once

#include "LoopbackServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

struct HttpScript {
    std::string reply;          // bytes sent in answer
    std::vector<size_t> splits; // offsets at which the reply is cut
    bool closeAfter = true;     // close once everything is sent
    bool closeBeforeReply = false;
    // Bytes the client has received so far (for the split hand-off).
    std::function<int()> clientReceived;
};

class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(HttpScript script);
    uint16_t port() const { return tcp_->port(); }
    int requests() const { return tcp_->accepted(); }
    // The request text of the last connection.
    std::string lastRequest();
    bool WaitRequest(int timeoutMs = 20000);

private:
    HttpScript script_;
    std::mutex mutex_;
    std::string lastRequest_;
    std::unique_ptr<TcpTestServer> tcp_;
};

} // namespace nettest
