/*
 * Plays the service's side of the control connection over TCP. Serve admits one client at a time
 * and collects its bytes, and TakeFrames cuts them into JSON messages. Those go into history_ with
 * a matching flag in taken_, so waitFor hands out a message only once. mutex_ guards this state
 * between the test and the connection handlers, and changed_ wakes waiting calls when a client
 * comes or goes or a message arrives.
 */
#include "FakeControlService.h"

#include "ControlClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

FakeControlService::FakeControlService()
    : server_(new nettest::TcpTestServer([this](int fd) { Serve(fd); }))
{
}

FakeControlService::~FakeControlService()
{
    {
        // Must come before the server is reset, which waits for the handlers: they end only once
        // they see this flag or lose their client.
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    server_.reset(); // joins the handlers
}

void FakeControlService::setAnswerRegister(bool answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answerRegister_ = answer;
}

std::string FakeControlService::frame(const std::string& cmd, const Json::Value& body)
{
    return ControlClient::frame(cmd, body);
}

void FakeControlService::Serve(int fd)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // One client at a time: a newer connection waits for the older one's end.
        changed_.wait_for(lock, std::chrono::milliseconds(kTimeoutMs),
                          [this] { return clientFd_ < 0 || closing_; });
        if (clientFd_ >= 0 || closing_)
            return;
        clientFd_ = fd;
        // A drop request is meant for one connection and must not end the next.
        dropRequested_ = false;
    }
    changed_.notify_all();
    std::string buffer;
    char chunk[4096];
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (dropRequested_ || closing_)
                break;
        }
        pollfd p{fd, POLLIN, 0};
        // The short timeout lets an idle connection notice a drop request or the shutdown.
        int rc = poll(&p, 1, 20);
        if (rc <= 0)
            continue;
        ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
        // An incomplete frame stays in the buffer until a later read completes it.
        TakeFrames(buffer);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        clientFd_ = -1;
    }
    changed_.notify_all();
}

void FakeControlService::TakeFrames(std::string& buffer)
{
    for (;;) {
        size_t start = buffer.find("--b--");
        if (start == std::string::npos)
            return;
        size_t end = buffer.find("\n--0--", start);
        if (end == std::string::npos)
            return;
        // The start mark has 5 characters and the end mark 6 with its line feed. In
        // "--b--{}\n--0--" the end is found at 7, so the body is 2 characters from 5 and 13 are
        // erased.
        std::string body = buffer.substr(start + 5, end - start - 5);
        buffer.erase(0, end + 6);
        Json::Value value;
        Json::Reader reader;
        // Unreadable input is kept as a string, so tests can see it. Code that looks up "cmd" must
        // therefore check isObject() first.
        if (!reader.parse(body, value, false) || !value.isObject())
            value = Json::Value("unreadable: " + body);
        bool reply = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            history_.push_back(value);
            taken_.push_back(false);
            reply = answerRegister_ && value.isObject() && value["cmd"] == "register";
        }
        changed_.notify_all();
        // Sent after the lock is released, because send() takes the same mutex.
        if (reply) {
            Json::Value result(Json::objectValue);
            result["result"] = 0;
            send(frame("register", result));
        }
    }
}

bool FakeControlService::waitConnected(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return clientFd_ >= 0; });
}

bool FakeControlService::send(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (clientFd_ < 0)
        return false;
    return nettest::SendAll(clientFd_, bytes);
}

bool FakeControlService::sendBytewise(const std::string& bytes)
{
    // The lock is taken for each byte, so another send may get in between.
    for (char c : bytes) {
        if (!send(std::string(1, c)))
            return false;
    }
    return true;
}

bool FakeControlService::sendFrame(const std::string& cmd, const Json::Value& body)
{
    return send(frame(cmd, body));
}

void FakeControlService::dropClient()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (clientFd_ < 0)
        return;
    dropRequested_ = true;
    changed_.wait_for(lock, std::chrono::milliseconds(kTimeoutMs), [this] { return clientFd_ < 0; });
}

std::optional<Json::Value> FakeControlService::waitFor(const Predicate& match, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Json::Value> found;
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (size_t i = 0; i < history_.size(); ++i) {
            // Searches from the oldest message, including those that came before the call. The
            // predicate runs with the mutex held and must not call back into this object.
            if (!taken_[i] && match(history_[i])) {
                taken_[i] = true;
                found = history_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<Json::Value> FakeControlService::waitForCmd(const std::string& cmd, int timeoutMs)
{
    return waitFor(ControlClient::isCmd(cmd), timeoutMs);
}

std::vector<Json::Value> FakeControlService::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Includes messages already handed out by waitFor, as does count().
    return history_;
}

size_t FakeControlService::count(const std::string& cmd) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Json::Value& v : history_)
        n += v.isObject() && v["cmd"] == cmd ? 1 : 0;
    return n;
}
