/*
 * Answers connections from a script, with the handler running on a TcpTestServer thread. The mutex
 * covers the request text shared with the test thread.
 */
#include "ScriptedHttpServer.h"

#include <sys/socket.h>

namespace nettest {

ScriptedHttpServer::ScriptedHttpServer(HttpScript script)
    : script_(std::move(script))
{
    tcp_.reset(new TcpTestServer([this](int fd) {
        std::string request = RecvUntil(fd, "\r\n\r\n");
        {
            // Stored before any reply, so a test can see the request even with closeBeforeReply.
            std::lock_guard<std::mutex> lock(mutex_);
            lastRequest_ = request;
        }
        if (script_.closeBeforeReply)
            return;
        size_t start = 0;
        std::vector<size_t> cuts = script_.splits;
        cuts.push_back(script_.reply.size());
        for (size_t cut : cuts) {
            // Offsets must ascend; repeated or out-of-range ones are skipped. Splits 10 and 40 of
            // a 100-byte reply send bytes 0-9, 10-39 and 40-99.
            if (cut <= start || cut > script_.reply.size())
                continue;
            if (start > 0 && script_.clientReceived) {
                size_t before = start;
                WaitUntil([&] { return static_cast<size_t>(script_.clientReceived()) >= before; });
            }
            if (!SendAll(fd, script_.reply.substr(start, cut - start)))
                return;
            start = cut;
        }
        if (script_.closeAfter) {
            // Ends only the sending side, so the client sees the end of the reply while
            // WaitPeerClosed can still read.
            shutdown(fd, SHUT_WR);
        }
        WaitPeerClosed(fd, 20000);
    }));
}

std::string ScriptedHttpServer::lastRequest()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
}

bool ScriptedHttpServer::WaitRequest(int timeoutMs)
{
    return WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return !lastRequest_.empty();
    }, timeoutMs);
}

} // namespace nettest
