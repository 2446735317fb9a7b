#include "ControlClient.h"

#include "ControlCommand.h"
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Not negative, because poll takes a negative timeout as no limit. Fractions are cut off: 0.6 ms
// left gives 0, which the loops treat as expired.
int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

const std::string kStart = "--b--";
const std::string kEnd = "--0--";
// Frames are small; a peer that sends this much without a frame end is broken.
const size_t kMaxBuffered = 16 * 1024 * 1024;
// Past this count new frames still reach the inbox, but received() and count() stop growing.
const size_t kMaxHistory = 100000;

}  // namespace

Json::Value command(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    // Starts as an object rather than null, so an empty list still gives {}. A repeated key keeps
    // its last value.
    Json::Value body(Json::objectValue);
    for (const auto& [key, value] : members)
        body[key] = value;
    return body;
}

ControlClient::~ControlClient()
{
    close();
}

bool ControlClient::connect(int port, int timeoutMs)
{
    // Drops an earlier connection and its partial frame; inbox_, history_ and malformed_ carry
    // over to the new one.
    close();
    peerClosed_ = false;
    buffer_.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each attempt gets a new socket, since one whose connect failed cannot be relied on for
    // another try. The deadline is checked after the attempt, so a timeout of 0 still tries once.
    while (true) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (nettest::ConnectLoopback(fd, port)) {
            // Lets small frames go out at once instead of waiting until earlier data is
            // acknowledged.
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            fd_ = fd;
            return true;
        }
        ::close(fd);
        if (msLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ControlClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Keeps a repeated close, such as the destructor's, from closing a descriptor number that has
    // since been reused. peerClosed_ keeps its value.
    fd_ = -1;
}

bool ControlClient::sendRaw(const std::string& bytes, int timeoutMs)
{
    if (fd_ < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test process. The call may take only a part: if 4000 of
        // 10000 bytes go out, the next round starts at offset 4000.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The peer's window is full: keep reading what it sends meanwhile, so
        // that neither side blocks on a full socket.
        int left = msLeft(deadline);
        if (left == 0)
            return false;
        pollfd p {fd_, POLLOUT | POLLIN, 0};
        // Data is already there, so no wait is needed. Frames read here stay in the inbox for a
        // later waitFor.
        if (poll(&p, 1, std::min(left, 100)) > 0 && (p.revents & POLLIN))
            readSome(0);
        if (p.revents & (POLLERR | POLLHUP))
            return false;
    }
    return true;
}

bool ControlClient::send(CControlCommand& message)
{
    return sendRaw(message.Serialize());
}

bool ControlClient::send(const std::string& cmd, const Json::Value& body)
{
    return sendRaw(frame(cmd, body));
}

std::string ControlClient::frame(const std::string& cmd, const Json::Value& body)
{
    CControlCommand message;
    for (const auto& key : body.getMemberNames())
        message.SetValue(key, body[key]);
    message.SetCmd(cmd);
    return message.Serialize();
}

ControlClient::Predicate ControlClient::isCmd(const std::string& cmd)
{
    // The object test comes first because JsonCpp does not allow a lookup by name in, say, a
    // number or a string. A missing "cmd" reads as null and does not match.
    return [cmd](const Json::Value& v) { return v.isObject() && v["cmd"].isString() && v["cmd"].asString() == cmd; };
}

bool ControlClient::readSome(int timeoutMs)
{
    if (fd_ < 0 || peerClosed_)
        return false;
    pollfd p {fd_, POLLIN, 0};
    int rc = poll(&p, 1, timeoutMs);
    if (rc <= 0)
        return false;
    char chunk[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    iovec iov {chunk, sizeof(chunk)};
    msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n > 0) {
        int64_t stampUs = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval tv;
                memcpy(&tv, CMSG_DATA(c), sizeof(tv));
                stampUs = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
            }
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        extractFrames(stampUs);
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    peerClosed_ = true;  // 0 bytes: closed; other errors: reset
    return false;
}

bool ControlClient::enableArrivalStamps()
{
    int one = 1;
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMP, &one, sizeof(one)) == 0;
}

void ControlClient::extractFrames(int64_t stampUs)
{
    // Frames complete before this read were taken after the read before, so
    // the last frame taken now ends in this read; the stamp is its arrival
    // only when nothing of a later frame came with it.
    size_t firstNew = arrivals_.size();
    struct StampLast {
        ControlClient& c;
        size_t firstNew;
        int64_t stampUs;
        ~StampLast()
        {
            if (stampUs >= 0 && c.arrivals_.size() > firstNew && c.buffer_.find_first_not_of("\r\n") == std::string::npos)
                c.arrivals_.back() = stampUs;
        }
    } stampLast {*this, firstNew, stampUs};
    while (true) {
        size_t start = buffer_.find(kStart);
        if (start == std::string::npos) {
            // Keep a tail that could be the beginning of a marker.
            if (buffer_.size() > kStart.size()) {
                malformed_.push_back(buffer_.substr(0, buffer_.size() - kStart.size()));
                buffer_.erase(0, buffer_.size() - kStart.size());
            }
            return;
        }
        size_t end = buffer_.find(kEnd, start + kStart.size());
        if (end == std::string::npos) {
            if (start > 0) {
                malformed_.push_back(buffer_.substr(0, start));
                buffer_.erase(0, start);
            }
            if (buffer_.size() > kMaxBuffered) {
                malformed_.push_back("[unterminated frame of " + std::to_string(buffer_.size()) + " bytes dropped]");
                buffer_.clear();
            }
            return;
        }
        if (start > 0)
            malformed_.push_back(buffer_.substr(0, start));
        std::string json = buffer_.substr(start + kStart.size(), end - start - kStart.size());
        size_t consumed = end + kEnd.size();
        if (consumed < buffer_.size() && buffer_[consumed] == '\n')
            ++consumed;
        buffer_.erase(0, consumed);

        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value value;
        std::string errors;
        if (reader->parse(json.data(), json.data() + json.size(), &value, &errors) && value.isObject()) {
            inbox_.push_back(value);
            if (history_.size() < kMaxHistory) {
                history_.push_back(value);
                arrivals_.push_back(-1);
            }
        } else {
            malformed_.push_back(json);
        }
    }
}

std::optional<Json::Value> ControlClient::waitFor(const Predicate& match, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // The inbox is searched before the time and the connection are checked, so a frame that is
        // already here is returned even with a timeout of 0 or after the peer has closed.
        auto it = std::find_if(inbox_.begin(), inbox_.end(), match);
        if (it != inbox_.end()) {
            Json::Value found = *it;
            inbox_.erase(it);
            return found;
        }
        int left = msLeft(deadline);
        if (left == 0 || fd_ < 0 || peerClosed_)
            return std::nullopt;
        readSome(std::min(left, 100));
    }
}

std::optional<Json::Value> ControlClient::waitForCmd(const std::string& cmd, int timeoutMs)
{
    return waitFor(isCmd(cmd), timeoutMs);
}

std::optional<Json::Value> ControlClient::waitForNotify(const std::string& msg, int timeoutMs)
{
    return waitFor([msg](const Json::Value& v) {
        return isCmd("notify")(v) && v["msg"].isString() && v["msg"].asString() == msg;
    }, timeoutMs);
}

bool ControlClient::registerClient(const std::string& name, int clientType, int timeoutMs)
{
    if (!send("register", command({{"clientType", clientType}, {"clientName", name}})))
        return false;
    // Other frames that arrive before the reply stay in the inbox. The reply is taken even when
    // its result is not 0.
    auto reply = waitForCmd("register", timeoutMs);
    return reply && (*reply)["result"].isInt() && (*reply)["result"].asInt() == 0;
}

bool ControlClient::unregisterClient(int timeoutMs)
{
    if (!send("unregister"))
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        auto it = std::find_if(inbox_.begin(), inbox_.end(), isCmd("unregister"));
        if (it != inbox_.end()) {
            inbox_.erase(it);
            return true;
        }
        if (peerClosed_)
            return true;
        int left = msLeft(deadline);
        if (left == 0)
            return false;
        readSome(std::min(left, 100));
    }
}

void ControlClient::collectFor(int durationMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(durationMs);
    // A false from readSome may only mean 100 quiet milliseconds, so it ends the loop early only
    // together with peerClosed_.
    while (int left = msLeft(deadline)) {
        if (!readSome(std::min(left, 100)) && peerClosed_)
            return;
    }
}

bool ControlClient::waitClosed(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Frames that arrive before the close are still parsed and can be taken afterwards.
    while (!peerClosed_) {
        int left = msLeft(deadline);
        if (left == 0 || fd_ < 0)
            return false;
        readSome(std::min(left, 100));
    }
    return true;
}

size_t ControlClient::count(const Predicate& match) const
{
    return static_cast<size_t>(std::count_if(history_.begin(), history_.end(), match));
}
