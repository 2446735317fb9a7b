/*
 * Carries small HTTP exchanges over blocking sockets, with or without TLS. The Peer passed in
 * decides the transport: a non-null ssl sends reads and writes through OpenSSL, otherwise they go
 * straight to the socket. Reply builds on Head and SendAll, and SendPieces paces its output
 * through SendAll. Nothing here closes a Peer; that stays with the caller.
 */
#include "zaru_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace zaru {

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string FormDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() + 0 && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits before decoding, so an encoded "%26" or "%3D" stays part of its value. Pieces without "="
// or without a name are skipped, and emplace keeps the first of duplicate names.
std::map<std::string, std::string> ParseQuery(const std::string& q)
{
    std::map<std::string, std::string> out;
    size_t pos = 0;
    // After a trailing "&" pos equals the size; substr then gives an empty piece, which is
    // skipped.
    while (pos <= q.size()) {
        size_t amp = q.find('&', pos);
        std::string piece = q.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        size_t eq = piece.find('=');
        if (eq != std::string::npos && eq > 0)
            out.emplace(FormDecode(piece.substr(0, eq)), FormDecode(piece.substr(eq + 1)));
        if (amp == std::string::npos)
            break;
        pos = amp + 1;
    }
    return out;
}

bool SendAll(Peer& peer, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        if (peer.ssl != nullptr) {
            int n = SSL_write(peer.ssl, data.data() + sent, static_cast<int>(data.size() - sent));
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
            continue;
        }
        // Writes may be partial, hence the loop. MSG_NOSIGNAL turns a closed connection into an
        // error return instead of a SIGPIPE.
        ssize_t n = send(peer.fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

ssize_t Receive(Peer& peer, char* buf, size_t size)
{
    if (peer.ssl != nullptr) {
        int n = SSL_read(peer.ssl, buf, static_cast<int>(size));
        // OpenSSL's 0 becomes -1 here, while a plain recv gives 0 on an orderly close, so callers
        // must test for <= 0.
        return n > 0 ? n : -1;
    }
    return recv(peer.fd, buf, size, 0);
}

// piece must be above 0 or the loop would not advance. Twenty bytes in pieces of 7 go out as 7, 7
// and 6, with two pauses.
bool SendPieces(Peer& peer, const std::string& data, size_t piece, int pauseMs)
{
    for (size_t at = 0; at < data.size(); at += piece) {
        if (at > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (!SendAll(peer, data.substr(at, piece)))
            return false;
    }
    return true;
}

std::string Head(int status, const std::string& reason, const std::string& type, const std::string* lengthOf,
                 const std::string& extraHeaders)
{
    std::ostringstream head;
    head << "HTTP/1.1 " << status << " " << reason << "\r\n"
         << "Content-Type: " << type << "\r\n";
    // Without a length the client can tell the end of the body only by the connection closing.
    if (lengthOf != nullptr)
        head << "Content-Length: " << lengthOf->size() << "\r\n";
    // Each extra header must bring its own CRLF, since none is added here.
    head << extraHeaders << "Connection: close\r\n\r\n";
    return head.str();
}

void Reply(Peer& peer, int status, const std::string& reason, const std::string& type, const std::string& body,
           const std::string& extraHeaders)
{
    SendAll(peer, Head(status, reason, type, &body, extraHeaders) + body);
}

int Listen(uint16_t port, uint16_t* bound)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Must precede bind to take effect; it lets a restart reuse a port whose old connections are
    // still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0 || listen(fd, 64) != 0) {
        perror("zaru_standin: bind/listen");
        if (fd >= 0)
            close(fd);
        return -1;
    }
    socklen_t len = sizeof(sin);
    // For port 0 the kernel picks the port at bind, so the real number has to be read back.
    getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len);
    *bound = ntohs(sin.sin_port);
    return fd;
}

} // namespace zaru
