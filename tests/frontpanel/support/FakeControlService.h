// A scripted stand-in for the playback service's control server on a
// loopback port, for tests of the front panel's player client. It answers
// "register" (unless told not to), keeps every frame the client sent, and
// sends the client whatever bytes a test scripts: whole frames, frames cut
// at every byte, noise, several frames at once.
//
//   FakeControlService service;
//   player.SetServer("127.0.0.1", service.port());
//   player.Connect("device_app", 1);
//   ASSERT_TRUE(service.waitForCmd("query"));        // registered, queried
//   service.sendFrame("notify", body);
#pragma once

#include "LoopbackServer.h"

#include <json/json.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class FakeControlService {
public:
    static constexpr int kTimeoutMs = 20000;
    using Predicate = std::function<bool(const Json::Value&)>;

    FakeControlService();
    ~FakeControlService();
    FakeControlService(const FakeControlService&) = delete;
    FakeControlService& operator=(const FakeControlService&) = delete;

    int port() const { return server_->port(); }
    // Whether "register" gets its reply {"cmd": "register", "result": 0}.
    void setAnswerRegister(bool answer);

    // Waits until a client is connected (the connection since the last drop).
    bool waitConnected(int timeoutMs = kTimeoutMs);
    // Connections accepted so far.
    int connections() const { return server_->accepted(); }

    // Bytes to the connected client; false without one or when it is gone.
    bool send(const std::string& bytes);
    // The same bytes, one send call per byte.
    bool sendBytewise(const std::string& bytes);
    // The frame of a body (as the service writes it) to the client.
    bool sendFrame(const std::string& cmd, const Json::Value& body = Json::Value(Json::objectValue));
    // Closes the client's connection and waits until its handler ended.
    void dropClient();

    // The first frame from the client not yet taken that matches; taken.
    std::optional<Json::Value> waitFor(const Predicate& match, int timeoutMs = kTimeoutMs);
    std::optional<Json::Value> waitForCmd(const std::string& cmd, int timeoutMs = kTimeoutMs);
    // Every frame the client sent, in order (taken or not).
    std::vector<Json::Value> received() const;
    size_t count(const std::string& cmd) const;

    static std::string frame(const std::string& cmd, const Json::Value& body = Json::Value(Json::objectValue));

private:
    void Serve(int fd);
    void TakeFrames(std::string& buffer);

    mutable std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    int clientFd_ = -1;
    bool dropRequested_ = false;
    bool closing_ = false;
    bool answerRegister_ = true;
    std::vector<Json::Value> history_;
    std::vector<bool> taken_;

    // Last: its handlers use the fields above until it is destroyed.
    std::unique_ptr<nettest::TcpTestServer> server_;
};
