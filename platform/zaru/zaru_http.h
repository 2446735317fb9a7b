// HTTP plumbing of the online service's stand-in: connections (plain or
// TLS), replies, query parsing and listening sockets.
#pragma once

#include <openssl/ssl.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace zaru {

// One accepted connection: plain, or TLS over the socket.
struct Peer {
    int fd = -1;
    SSL* ssl = nullptr;
};

// Query text ("a=1&b=2") as decoded names and values.
std::string FormDecode(const std::string& s);
std::map<std::string, std::string> ParseQuery(const std::string& q);

// Writes all of data; false when the peer is gone.
bool SendAll(Peer& peer, const std::string& data);
// One read (recv or SSL_read); <= 0 when closed or failed.
ssize_t Receive(Peer& peer, char* buf, size_t size);
// The data in writes of at most piece bytes, pauseMs apart.
bool SendPieces(Peer& peer, const std::string& data, size_t piece, int pauseMs);
// A response head; Content-Length from lengthOf unless it is null.
std::string Head(int status, const std::string& reason, const std::string& type, const std::string* lengthOf,
                 const std::string& extraHeaders);
// A whole response with its Content-Length.
void Reply(Peer& peer, int status, const std::string& reason, const std::string& type, const std::string& body,
           const std::string& extraHeaders = "");
// A listening socket on 127.0.0.1:port (0 = a free one); -1 on failure.
int Listen(uint16_t port, uint16_t* bound);

} // namespace zaru
