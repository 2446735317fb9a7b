// zaru_standin: a loopback stand-in for the online music service's web API.
//
//   zaru_standin --code CODE --key KEY --audio FILE [--hifi-audio FILE]
//                [--port N] [--port-file PATH] [--max-seconds S]
//                [--tls-cert PEM --tls-key PEM]
//
// Listens on 127.0.0.1 (port 0 = a free one), prints "listening PORT" on
// standard output once it accepts connections (and writes PORT to the port
// file), and ends by itself after --max-seconds (default 900) or on SIGTERM /
// SIGINT. With --tls-cert and --tls-key it also serves everything over https
// on a second free port: it prints "listening PORT tls TLSPORT" and writes
// both numbers to the port file.
//
// GET /v3/track/play-address and /v3/track/play-address-hifi with the query
// apiKey, sign, snid, trackId, userId: apiKey must be CODE and sign must be
// md5(CODE + KEY + timestamp) in lower-case hex followed by the timestamp
// (milliseconds, within ten minutes of the stand-in's clock). The reply is
// JSON {"code": "0", "msg": "ok", "data": "<stream address>"}; failures
// carry a non-zero code: "40000" missing parameter, "40101" unknown apiKey,
// "40102" bad signature, "40103" signature expired, "40400" unknown track.
//
// Stream addresses point back at this server: /stream/hifi/<trackId>.<ext>
// serves the hifi file, /stream/std/<trackId>.<ext> the normal one (both the
// --audio file when no --hifi-audio is given), with Range support.
//
// Scripted replies chosen by trackId:
//   malformed   truncated JSON          numeric   "code" as the number 0
//   word        "code" "success"        nomsg     no "msg" member
//   notdata     "data" is an object     notfound  code "40400"
//   http500     HTTP status 500         https     stream address in https
//                                                 (the https port when TLS is on)
//   late-<ms>   the reply waits <ms> milliseconds (at most 30000)
//   pieces      the body in small writes (Content-Length given)
//   nolength    no Content-Length: the body in small writes, then the close
//   slow        the headers at once, the body trickled over about 1.5 s
//   redirect    302 Found to the same request for track "word"
//
// GET /_standin/requests lists the play-address requests seen so far as a
// JSON array of {"path", "trackId", "snid", "userId", "hifi", "code",
// "target", "params", "headers", "tls"}: "target" is the request target as
// sent, "params" the query names in the order sent, "headers" the request
// headers in order, each {"name", "value"}.
#include "zaru_http.h"

#include <json/json.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zaru;

// Ends the whole program: set by OnSignal, or by main when its time is up, and read by the accept
// loop and by the waits in the worker threads.
std::atomic<bool> gStop{false};

struct Options {
    std::string code;
    std::string key;
    std::string audio;
    std::string hifiAudio;
    int port = 0;
    std::string portFile;
    int maxSeconds = 900;
    std::string tlsCert;
    std::string tlsKey;
};

// A request as it came: target, query names in order, headers in order.
struct Request {
    std::string target;
    std::vector<std::string> params;
    std::vector<std::pair<std::string, std::string>> headers;
};

Options gOpt;
uint16_t gPort = 0;
uint16_t gTlsPort = 0;
std::mutex gLogMutex;
Json::Value gRequests(Json::arrayValue);

// Wall-clock time since the epoch, not a monotonic clock, because PlayAddress compares it with the
// timestamp a client put into its signature.
int64_t NowMs()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Two lower-case digits per byte, so the 16 bytes of an MD5 digest give 32 characters. PlayAddress
// compares the text as it is, so upper-case digits in a signature do not match.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    std::string out;
    char buf[3];
    for (unsigned int i = 0; i < len; ++i) {
        snprintf(buf, sizeof(buf), "%02x", digest[i]);
        out += buf;
    }
    return out;
}

std::string JsonText(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// Looks at the last path part only: for /a.b/song the dot lies before the slash, so the answer is
// bin, while song.flac gives flac. PlayAddress puts the result into the address and Stream picks
// the content type by it.
std::string Extension(const std::string& path)
{
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "bin";
    return path.substr(dot + 1);
}

std::string ContentType(const std::string& ext)
{
    if (ext == "flac")
        return "audio/flac";
    if (ext == "mp3")
        return "audio/mpeg";
    if (ext == "wav")
        return "audio/wav";
    if (ext == "m4a")
        return "audio/mp4";
    return "application/octet-stream";
}

// Waits ms milliseconds or until the peer closed; false when it closed.
bool WaitWhilePeerStays(int fd, int ms)
{
    int64_t deadline = NowMs() + ms;
    // The wait is cut into polls of at most 50 ms so that a stop is noticed soon. A stop also
    // returns false, so PlayAddress drops a delayed reply at shutdown.
    while (!gStop) {
        int64_t left = deadline - NowMs();
        if (left <= 0)
            return true;
        struct pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
        if (rc > 0) {
            char c;
            if (recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                return false;
        }
    }
    return false;
}

void PlayAddress(Peer& peer, const std::string& path, const std::map<std::string, std::string>& q,
                 const Request& request)
{
    const int fd = peer.fd;
    const bool hifi = path == "/v3/track/play-address-hifi";
    auto get = [&](const char* k) {
        auto it = q.find(k);
        return it == q.end() ? std::string() : it->second;
    };
    Json::Value reply;
    reply["data"] = Json::Value();
    std::string code = "0";
    std::string msg = "ok";
    const std::string trackId = get("trackId");
    const char* required[] = {"apiKey", "sign", "snid", "trackId", "userId"};
    for (const char* r : required) {
        if (get(r).empty()) {
            code = "40000";
            msg = std::string("missing parameter ") + r;
            break;
        }
    }
    if (code == "0" && get("apiKey") != gOpt.code) {
        code = "40101";
        msg = "unknown apiKey";
    }
    if (code == "0") {
        std::string sign = get("sign");
        std::string digest = sign.substr(0, 32);
        std::string ts = sign.size() > 32 ? sign.substr(32) : std::string();
        bool digits = !ts.empty() && ts.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || Md5Hex(gOpt.code + gOpt.key + ts) != digest) {
            code = "40102";
            msg = "bad signature";
        } else if (std::llabs(NowMs() - std::atoll(ts.c_str())) > 600000) {
            code = "40103";
            msg = "signature expired";
        }
    }
    std::string streamKind = hifi ? "hifi" : "std";
    const std::string& file = (hifi && !gOpt.hifiAudio.empty()) ? gOpt.hifiAudio : gOpt.audio;
    std::string scheme = "http";
    int status = 200;
    if (code == "0") {
        if (trackId == "notfound") {
            code = "40400";
            msg = "track not found";
        } else if (trackId == "https") {
            scheme = "https";
        } else if (trackId == "http500") {
            status = 500;
            code = "50000";
            msg = "internal error";
        }
    }
    if (code == "0") {
        uint16_t port = (scheme == "https" && gTlsPort != 0) ? gTlsPort : gPort;
        reply["data"] = scheme + "://127.0.0.1:" + std::to_string(port) + "/stream/" + streamKind + "/" + trackId +
                        "." + Extension(file) + "?userId=" + get("userId");
    }
    reply["code"] = code;
    reply["msg"] = msg;
    if (code == "0") {
        if (trackId == "numeric")
            reply["code"] = 0;
        else if (trackId == "word")
            reply["code"] = "success";
        else if (trackId == "nomsg")
            reply.removeMember("msg");
        else if (trackId == "notdata")
            reply["data"] = Json::Value(Json::objectValue);
    }
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        Json::Value rec;
        rec["path"] = path;
        rec["trackId"] = trackId;
        rec["snid"] = get("snid");
        rec["userId"] = get("userId");
        rec["hifi"] = hifi ? 1 : 0;
        rec["code"] = code;
        rec["target"] = request.target;
        rec["params"] = Json::Value(Json::arrayValue);
        for (const std::string& name : request.params)
            rec["params"].append(name);
        rec["headers"] = Json::Value(Json::arrayValue);
        for (const auto& [name, value] : request.headers) {
            Json::Value h;
            h["name"] = name;
            h["value"] = value;
            rec["headers"].append(h);
        }
        rec["tls"] = peer.ssl != nullptr ? 1 : 0;
        gRequests.append(rec);
    }
    printf("play-address %s trackId=%s result=%s\n", hifi ? "hifi" : "std", trackId.c_str(), code.c_str());
    fflush(stdout);
    if (trackId.rfind("late-", 0) == 0) {
        int ms = std::atoi(trackId.c_str() + 5);
        if (ms > 30000)
            ms = 30000;
        if (!WaitWhilePeerStays(fd, ms))
            return;
    }
    std::string body = JsonText(reply);
    if (trackId == "malformed" && code == "0")
        body = body.substr(0, body.size() / 2);
    const std::string type = "application/json;charset=utf-8";
    const char* reason = status == 200 ? "OK" : "Internal Server Error";
    if (code != "0" || status != 200) {
        Reply(peer, status, reason, type, body);
    } else if (trackId == "pieces") {
        SendAll(peer, Head(status, reason, type, &body, ""));
        SendPieces(peer, body, 7, 20);
    } else if (trackId == "nolength") {
        SendAll(peer, Head(status, reason, type, nullptr, ""));
        SendPieces(peer, body, 7, 20);
    } else if (trackId == "slow") {
        SendAll(peer, Head(status, reason, type, &body, ""));
        SendPieces(peer, body, (body.size() + 9) / 10, 150);
    } else if (trackId == "redirect") {
        std::string target = request.target;
        size_t at = target.find("trackId=redirect");
        if (at != std::string::npos)
            target.replace(at, 16, "trackId=word");
        Reply(peer, 302, "Found", "text/plain", "moved\n", "Location: " + target + "\r\n");
    } else {
        Reply(peer, status, reason, type, body);
    }
}

void Stream(Peer& peer, const std::string& path, const std::string& rangeHeader)
{
    const bool hifi = path.rfind("/stream/hifi/", 0) == 0;
    const std::string& file = (hifi && !gOpt.hifiAudio.empty()) ? gOpt.hifiAudio : gOpt.audio;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Reply(peer, 404, "Not Found", "text/plain", "no audio file\n");
        return;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string type = ContentType(Extension(file));
    size_t start = 0, end = data.size() ? data.size() - 1 : 0;
    bool partial = false;
    if (rangeHeader.rfind("bytes=", 0) == 0) {
        std::string spec = rangeHeader.substr(6);
        size_t dash = spec.find('-');
        if (dash != std::string::npos) {
            std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
            if (!a.empty()) {
                start = static_cast<size_t>(std::atoll(a.c_str()));
                if (!b.empty())
                    end = static_cast<size_t>(std::atoll(b.c_str()));
            } else if (!b.empty()) {
                size_t n = static_cast<size_t>(std::atoll(b.c_str()));
                start = n >= data.size() ? 0 : data.size() - n;
            }
            partial = true;
        }
    }
    if (partial && (start >= data.size() || end < start)) {
        Reply(peer, 416, "Range Not Satisfiable", "text/plain", "",
              "Content-Range: bytes */" + std::to_string(data.size()) + "\r\n");
        return;
    }
    if (end >= data.size())
        end = data.size() - 1;
    std::string body = data.substr(start, end - start + 1);
    if (partial) {
        Reply(peer, 206, "Partial Content", type, body,
              "Accept-Ranges: bytes\r\nContent-Range: bytes " + std::to_string(start) + "-" + std::to_string(end) +
                  "/" + std::to_string(data.size()) + "\r\n");
    } else {
        Reply(peer, 200, "OK", type, body, "Accept-Ranges: bytes\r\n");
    }
}

void Serve(int fd, SSL_CTX* tls)
{
    struct timeval tv = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    Peer peer;
    peer.fd = fd;
    if (tls != nullptr) {
        peer.ssl = SSL_new(tls);
        if (peer.ssl == nullptr || SSL_set_fd(peer.ssl, fd) != 1 || SSL_accept(peer.ssl) != 1) {
            printf("tls handshake failed\n");
            fflush(stdout);
            if (peer.ssl != nullptr)
                SSL_free(peer.ssl);
            close(fd);
            return;
        }
    }
    auto finish = [&] {
        if (peer.ssl != nullptr) {
            SSL_shutdown(peer.ssl);
            SSL_free(peer.ssl);
        }
        close(fd);
    };
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos) {
        ssize_t n = Receive(peer, buf, sizeof(buf));
        if (n <= 0 || request.size() > 65536) {
            finish();
            return;
        }
        request.append(buf, static_cast<size_t>(n));
    }
    Request seen;
    std::istringstream lines(request);
    std::string line;
    std::getline(lines, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string method, target, version;
    std::istringstream first(line);
    first >> method >> target >> version;
    seen.target = target;
    std::string range;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        seen.headers.emplace_back(name, value);
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "range")
            range = value;
    }
    std::string path = target, query;
    size_t qm = target.find('?');
    if (qm != std::string::npos) {
        path = target.substr(0, qm);
        query = target.substr(qm + 1);
        for (size_t at = 0; at <= query.size();) {
            size_t amp = query.find('&', at);
            std::string piece = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
            seen.params.push_back(FormDecode(piece.substr(0, piece.find('='))));
            if (amp == std::string::npos)
                break;
            at = amp + 1;
        }
    }
    if (method != "GET" && method != "HEAD") {
        Reply(peer, 405, "Method Not Allowed", "text/plain", "GET only\n");
    } else if (path == "/v3/track/play-address" || path == "/v3/track/play-address-hifi") {
        PlayAddress(peer, path, ParseQuery(query), seen);
    } else if (path.rfind("/stream/", 0) == 0) {
        Stream(peer, path, range);
    } else if (path == "/_standin/requests") {
        std::string body;
        {
            std::lock_guard<std::mutex> lock(gLogMutex);
            body = JsonText(gRequests);
        }
        Reply(peer, 200, "OK", "application/json", body);
    } else {
        Reply(peer, 404, "Not Found", "text/plain", "not found\n");
    }
    if (peer.ssl != nullptr)
        SSL_shutdown(peer.ssl);
    shutdown(fd, SHUT_WR);
    // Let the client read the reply before the socket goes.
    WaitWhilePeerStays(fd, 5000);
    if (peer.ssl != nullptr)
        SSL_free(peer.ssl);
    close(fd);
}

void OnSignal(int) { gStop = true; }

bool ParseArgs(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--code")
            gOpt.code = next();
        else if (a == "--key")
            gOpt.key = next();
        else if (a == "--audio")
            gOpt.audio = next();
        else if (a == "--hifi-audio")
            gOpt.hifiAudio = next();
        else if (a == "--port")
            gOpt.port = std::atoi(next().c_str());
        else if (a == "--port-file")
            gOpt.portFile = next();
        else if (a == "--max-seconds")
            gOpt.maxSeconds = std::atoi(next().c_str());
        else if (a == "--tls-cert")
            gOpt.tlsCert = next();
        else if (a == "--tls-key")
            gOpt.tlsKey = next();
        else
            return false;
    }
    return !gOpt.code.empty() && !gOpt.key.empty() && !gOpt.audio.empty() && gOpt.port >= 0 && gOpt.port < 65536 &&
           gOpt.tlsCert.empty() == gOpt.tlsKey.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (!ParseArgs(argc, argv)) {
        fprintf(stderr, "usage: zaru_standin --code CODE --key KEY --audio FILE [--hifi-audio FILE] "
                        "[--port N] [--port-file PATH] [--max-seconds S] [--tls-cert PEM --tls-key PEM]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    uint16_t port = 0;
    int lfd = Listen(static_cast<uint16_t>(gOpt.port), &port);
    if (lfd < 0)
        return 1;
    gPort = port;
    SSL_CTX* tls = nullptr;
    int tlsFd = -1;
    if (!gOpt.tlsCert.empty()) {
        tls = SSL_CTX_new(TLS_server_method());
        if (tls == nullptr || SSL_CTX_use_certificate_chain_file(tls, gOpt.tlsCert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, gOpt.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1) {
            fprintf(stderr, "zaru_standin: cannot use %s and %s\n", gOpt.tlsCert.c_str(), gOpt.tlsKey.c_str());
            ERR_print_errors_fp(stderr);
            return 1;
        }
        tlsFd = Listen(0, &port);
        if (tlsFd < 0)
            return 1;
        gTlsPort = port;
    }
    if (!gOpt.portFile.empty()) {
        std::string tmp = gOpt.portFile + ".tmp";
        FILE* f = fopen(tmp.c_str(), "w");
        if (f) {
            fprintf(f, "%d\n", gPort);
            if (gTlsPort != 0)
                fprintf(f, "%d\n", gTlsPort);
            fclose(f);
            rename(tmp.c_str(), gOpt.portFile.c_str());
        }
    }
    if (gTlsPort != 0)
        printf("listening %d tls %d\n", gPort, gTlsPort);
    else
        printf("listening %d\n", gPort);
    fflush(stdout);

    const int64_t endAt = NowMs() + static_cast<int64_t>(gOpt.maxSeconds) * 1000;
    std::vector<std::thread> workers;
    while (!gStop && NowMs() < endAt) {
        struct pollfd p[2] = {{lfd, POLLIN, 0}, {tlsFd, POLLIN, 0}};
        if (poll(p, tlsFd >= 0 ? 2 : 1, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & POLLIN))
                continue;
            int fd = accept4(p[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                workers.emplace_back(Serve, fd, i == 1 ? tls : nullptr);
        }
    }
    gStop = true;
    close(lfd);
    if (tlsFd >= 0)
        close(tlsFd);
    for (auto& t : workers)
        t.join();
    if (tls != nullptr)
        SSL_CTX_free(tls);
    return 0;
}
