#include "RaopSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

constexpr int kTimeoutMs = 10000;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey loadKey(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return nullptr;
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    return Pkey(key);
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 without padding, as AirPlay senders write it.
std::string base64(const uint8_t* data, size_t n)
{
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < n; ++i) {
        acc = (acc << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kB64[(acc >> bits) & 63];
        }
    }
    if (bits > 0) out += kB64[(acc << (6 - bits)) & 63];
    return out;
}

std::vector<uint8_t> unbase64(const std::string& text)
{
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const char* p = c ? strchr(kB64, c) : nullptr;
        if (p == nullptr) continue;  // padding, spaces
        acc = (acc << 6) | uint32_t(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

uint64_t ntpNow()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    const uint64_t seconds = uint64_t(tv.tv_sec) + 2208988800ULL;
    const uint64_t fraction = (uint64_t(tv.tv_usec) << 32) / 1000000ULL;
    return (seconds << 32) | fraction;
}

void put16(std::vector<uint8_t>& v, size_t at, uint16_t x)
{
    v[at] = uint8_t(x >> 8);
    v[at + 1] = uint8_t(x);
}
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (24 - 8 * i));
}
void put64(std::vector<uint8_t>& v, size_t at, uint64_t x)
{
    put32(v, at, uint32_t(x >> 32));
    put32(v, at + 4, uint32_t(x));
}

int udpSocket(int& port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// MSB-first bit writer for ALAC frames.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0;  // bits used in the last byte
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= uint8_t(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
};

void closeFd(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

bool WriteThrowawayAirplayKey(const std::string& path)
{
    Pkey key(EVP_RSA_gen(2048));
    if (!key) return false;
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    BIO* bio = BIO_new_fp(f, BIO_NOCLOSE);
    const int ok = PEM_write_bio_PrivateKey_traditional(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
    return fclose(f) == 0 && ok == 1;
}

RaopSender::RaopSender(std::string keyFile, int frameLength)
    : keyFile_(std::move(keyFile)), frameLength_(frameLength)
{
    RAND_bytes(aesKey_, sizeof(aesKey_));
    RAND_bytes(aesIv_, sizeof(aesIv_));
}

RaopSender::~RaopSender()
{
    vanish();
}

void RaopSender::vanish()
{
    closeFd(tcp_);
    closeFd(control_);
    closeFd(timing_);
}

bool RaopSender::connectTcp(int port)
{
    tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (tcp_ < 0) return false;
    timeval tv{kTimeoutMs / 1000, 0};
    setsockopt(tcp_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(tcp_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        error_ = std::string("connect: ") + strerror(errno);
        closeFd(tcp_);
        return false;
    }
    return true;
}

bool RaopSender::readResponse(int& status, std::map<std::string, std::string>& headers, std::string& body)
{
    std::string data;
    char buf[4096];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = recv(tcp_, buf, sizeof(buf), 0);
        if (n <= 0) {
            error_ = "no RTSP response";
            return false;
        }
        data.append(buf, size_t(n));
    }
    std::string head = data.substr(0, end);
    body = data.substr(end + 4);
    if (sscanf(head.c_str(), "RTSP/1.0 %d", &status) != 1) {
        error_ = "bad status line: " + head.substr(0, 40);
        return false;
    }
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        size_t next = head.find("\r\n", pos + 2);
        std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t v = line.find_first_not_of(' ', colon + 1);
            headers[line.substr(0, colon)] = v == std::string::npos ? "" : line.substr(v);
        }
        pos = next;
    }
    size_t length = headers.count("Content-Length") ? std::stoul(headers["Content-Length"]) : 0;
    while (body.size() < length) {
        ssize_t n = recv(tcp_, buf, sizeof(buf), 0);
        if (n <= 0) return false;
        body.append(buf, size_t(n));
    }
    return true;
}

int RaopSender::request(const std::string& method, const std::map<std::string, std::string>& headers,
                        const std::string& contentType, const std::string& body)
{
    if (tcp_ < 0) return -1;
    std::string text = method + " rtsp://127.0.0.1/3413821438 RTSP/1.0\r\n";
    text += "CSeq: " + std::to_string(++cseq_) + "\r\n";
    text += "User-Agent: sonvera-test-sender\r\n";
    if (!session_.empty()) text += "Session: " + session_ + "\r\n";
    for (const auto& h : headers) text += h.first + ": " + h.second + "\r\n";
    if (!contentType.empty()) text += "Content-Type: " + contentType + "\r\n";
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    if (send(tcp_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) {
        error_ = method + ": send failed";
        return -1;
    }
    int status = -1;
    std::map<std::string, std::string> reply;
    std::string replyBody;
    if (!readResponse(status, reply, replyBody)) return -1;
    lastHeaders_ = reply;
    return status;
}

bool RaopSender::checkChallenge(const std::string& challenge, const std::string& response)
{
    Pkey key = loadKey(keyFile_);
    if (!key) {
        error_ = "cannot read the key";
        return false;
    }
    std::vector<uint8_t> sig = unbase64(response);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    uint8_t out[512];
    size_t outLen = sizeof(out);
    if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_verify_recover(ctx.get(), out, &outLen, sig.data(), sig.size()) != 1) {
        error_ = "Apple-Response does not verify with the receiver's public key";
        return false;
    }
    std::vector<uint8_t> expected = unbase64(challenge);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    expected.insert(expected.end(), loopback, loopback + 4);
    expected.insert(expected.end(), 6, 0);  // the receiver's hardware address
    if (outLen < expected.size() || memcmp(out, expected.data(), expected.size()) != 0) {
        error_ = "Apple-Response signs something else than the challenge";
        return false;
    }
    return true;
}

std::string RaopSender::encryptAesKey()
{
    Pkey key = loadKey(keyFile_);
    if (!key) return "";
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    uint8_t out[512];
    size_t outLen = sizeof(out);
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), out, &outLen, aesKey_, sizeof(aesKey_)) != 1)
        return "";
    return base64(out, outLen);
}

bool RaopSender::start(int port)
{
    if (!connectTcp(port)) return false;
    uint8_t challenge[16];
    RAND_bytes(challenge, sizeof(challenge));
    const std::string challengeText = base64(challenge, sizeof(challenge));
    if (request("OPTIONS", {{"Apple-Challenge", challengeText}}) != 200) {
        error_ = "OPTIONS failed: " + error_;
        return false;
    }
    if (!checkChallenge(challengeText, lastHeaders_["Apple-Response"])) return false;

    const std::string aesKey = encryptAesKey();
    if (aesKey.empty()) {
        error_ = "cannot encrypt the session key";
        return false;
    }
    const std::string fl = std::to_string(frameLength_);
    std::string sdp = "v=0\r\no=iTunes 3413821438 0 IN IP4 127.0.0.1\r\ns=iTunes\r\n"
                      "c=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 0 RTP/AVP 96\r\n"
                      "a=rtpmap:96 AppleLossless\r\n"
                      "a=fmtp:96 " + fl + " 0 16 40 10 14 2 255 0 0 44100\r\n"
                      "a=rsaaeskey:" + aesKey + "\r\n"
                      "a=aesiv:" + base64(aesIv_, sizeof(aesIv_)) + "\r\n";
    if (request("ANNOUNCE", {}, "application/sdp", sdp) != 200) {
        error_ = "ANNOUNCE failed: " + error_;
        return false;
    }
    int ourControl = 0, ourTiming = 0;
    control_ = udpSocket(ourControl);
    timing_ = udpSocket(ourTiming);
    if (control_ < 0 || timing_ < 0) {
        error_ = "no UDP sockets";
        return false;
    }
    const std::string transport = "RTP/AVP/UDP;unicast;interleaved=0-1;mode=record;control_port=" +
                                  std::to_string(ourControl) + ";timing_port=" + std::to_string(ourTiming);
    if (request("SETUP", {{"Transport", transport}}) != 200) {
        error_ = "SETUP failed: " + error_;
        return false;
    }
    session_ = lastHeaders_["Session"];
    const std::string& t = lastHeaders_["Transport"];
    auto portOf = [&](const char* key) {
        size_t p = t.find(key);
        return p == std::string::npos ? 0 : atoi(t.c_str() + p + strlen(key));
    };
    serverPort_ = portOf("server_port=");
    controlPort_ = portOf("control_port=");
    timingPort_ = portOf("timing_port=");
    if (serverPort_ == 0 || controlPort_ == 0 || timingPort_ == 0) {
        error_ = "SETUP reply without ports: " + t;
        return false;
    }
    if (request("RECORD", {{"Range", "npt=0-"}, {"RTP-Info", "seq=0;rtptime=0"}}) != 200) {
        error_ = "RECORD failed: " + error_;
        return false;
    }
    // A timing request at the start, as PulseAudio's sender sends one.
    std::vector<uint8_t> timing(32, 0);
    timing[0] = 0x80;
    timing[1] = 0xd2;
    put16(timing, 2, 7);
    put64(timing, 24, ntpNow());
    sendPacket(timing, timingPort_, timing_);
    sendSync();
    return true;
}

void RaopSender::sendPacket(const std::vector<uint8_t>& packet, int port, int fd)
{
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

void RaopSender::sendSync()
{
    std::vector<uint8_t> sync(20, 0);
    sync[0] = first_ ? 0x90 : 0x80;
    sync[1] = 0xd4;
    put16(sync, 2, 7);
    put32(sync, 4, rtpTime_ - 11025);
    put64(sync, 8, ntpNow());
    put32(sync, 16, rtpTime_);
    sendPacket(sync, controlPort_, control_);
}

std::vector<uint8_t> RaopSender::makeAudioPacket(const int16_t* samples, int frames)
{
    BitWriter w;
    w.put(1, 3);       // stereo
    w.put(0, 4);
    w.put(0, 12);
    w.put(1, 1);       // the frame count follows
    w.put(0, 2);
    w.put(1, 1);       // not compressed
    w.put(uint32_t(frames), 32);
    for (int i = 0; i < frames * 2; ++i) w.put(uint16_t(samples[i]), 16);
    w.put(7, 3);       // end of frame

    std::vector<uint8_t> packet(12, 0);
    packet[0] = 0x80;
    packet[1] = first_ ? 0xe0 : 0x60;
    put16(packet, 2, seq_);
    put32(packet, 4, rtpTime_);
    put32(packet, 8, ssrc_);
    std::vector<uint8_t>& payload = w.bytes;
    const size_t whole = payload.size() / 16 * 16;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    std::vector<uint8_t> enc(whole + 16);
    int outLen = 0;
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, aesKey_, aesIv_);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_EncryptUpdate(ctx.get(), enc.data(), &outLen, payload.data(), int(whole));
    packet.insert(packet.end(), enc.begin(), enc.begin() + outLen);
    packet.insert(packet.end(), payload.begin() + long(whole), payload.end());
    return packet;
}

bool RaopSender::sendAudio(const std::vector<int16_t>& samples, int framesPerMs)
{
    if (control_ < 0) {
        error_ = "not started";
        return false;
    }
    const size_t frames = samples.size() / 2;
    const auto begin = std::chrono::steady_clock::now();
    size_t sentFrames = 0;
    for (size_t at = 0; at < frames; at += size_t(frameLength_)) {
        const int n = int(std::min(frames - at, size_t(frameLength_)));
        std::vector<uint8_t> packet = makeAudioPacket(&samples[at * 2], n);
        sendPacket(packet, serverPort_, control_);
        sent_[seq_] = packet;
        if (sent_.size() > 1024) sent_.erase(sent_.begin());
        first_ = false;
        ++seq_;
        rtpTime_ += uint32_t(n);
        sentFrames += size_t(n);
        framesSinceSync_ += uint32_t(n);
        if (framesSinceSync_ >= 44100) {
            framesSinceSync_ = 0;
            sendSync();
        }
        int waitMs = 0;
        if (framesPerMs > 0) {
            const auto due = begin + std::chrono::milliseconds(long(sentFrames) / framesPerMs);
            const auto now = std::chrono::steady_clock::now();
            if (due > now)
                waitMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count());
        }
        pollIncoming(waitMs);
    }
    return true;
}

void RaopSender::serve(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) pollIncoming(20);
}

// Answers timing requests and resend requests that have arrived, waiting
// up to timeoutMs for the first.
void RaopSender::pollIncoming(int timeoutMs)
{
    if (control_ < 0 || timing_ < 0) return;
    pollfd fds[2] = {{control_, POLLIN, 0}, {timing_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    uint8_t buf[2048];
    if (fds[1].revents & POLLIN) {
        ssize_t n = recv(timing_, buf, sizeof(buf), MSG_DONTWAIT);
        if (n >= 32 && (buf[1] & 0x7f) == 0x52) {
            std::vector<uint8_t> reply(32, 0);
            reply[0] = 0x80;
            reply[1] = 0xd3;
            put16(reply, 2, 7);
            memcpy(&reply[8], &buf[24], 8);  // their send time becomes the reference
            put64(reply, 16, ntpNow());
            put64(reply, 24, ntpNow());
            sendPacket(reply, timingPort_, timing_);
        }
    }
    if (fds[0].revents & POLLIN) {
        ssize_t n = recv(control_, buf, sizeof(buf), MSG_DONTWAIT);
        if (n >= 8 && (buf[1] & 0x7f) == 0x55) {
            const uint16_t first = uint16_t((buf[4] << 8) | buf[5]);
            const uint16_t count = uint16_t((buf[6] << 8) | buf[7]);
            for (uint16_t i = 0; i < count && i < 64; ++i) {
                auto it = sent_.find(uint16_t(first + i));
                if (it == sent_.end()) continue;
                std::vector<uint8_t> resend = {0x80, 0xd6, 0, 1};
                resend.insert(resend.end(), it->second.begin(), it->second.end());
                sendPacket(resend, controlPort_, control_);
            }
        }
    }
}

bool RaopSender::setVolume(float db)
{
    char body[64];
    snprintf(body, sizeof(body), "volume: %f\r\n", double(db));
    return request("SET_PARAMETER", {}, "text/parameters", body) == 200;
}

bool RaopSender::setMetadata(const std::string& title, const std::string& artist, const std::string& album)
{
    auto item = [](const char* tag, const std::string& value) {
        std::string out(tag, 4);
        const uint32_t n = uint32_t(value.size());
        for (int i = 0; i < 4; ++i) out += char(n >> (24 - 8 * i));
        return out + value;
    };
    std::string inner = item("minm", title) + item("asar", artist) + item("asal", album);
    return request("SET_PARAMETER", {}, "application/x-dmap-tagged", item("mlit", inner)) == 200;
}

bool RaopSender::setCover(const std::string& jpegBytes)
{
    return request("SET_PARAMETER", {}, "image/jpeg", jpegBytes) == 200;
}

bool RaopSender::flush()
{
    return request("FLUSH", {{"RTP-Info", "seq=" + std::to_string(seq_) + ";rtptime=" + std::to_string(rtpTime_)}}) == 200;
}

bool RaopSender::teardown()
{
    const bool ok = request("TEARDOWN", {}) == 200;
    vanish();
    return ok;
}

void RaopSender::floodTiming(int count)
{
    std::vector<uint8_t> timing(32, 0);
    timing[0] = 0x80;
    timing[1] = 0xd3;
    put16(timing, 2, 7);
    for (int i = 0; i < count; ++i) {
        put64(timing, 24, ntpNow());
        sendPacket(timing, timingPort_, timing_);
    }
}
