// A blocking loopback client of the control connection for end-to-end tests.
// It sends frames ("--b--\n" styled JSON "\n--0--\n") and reads whole frames;
// everything received is kept, and waitFor() takes the first frame not yet
// taken that matches, reading more (bounded by the timeout) when none does.
//
//   ControlClient client;
//   ASSERT_TRUE(client.connect(service.port()));
//   ASSERT_TRUE(client.registerClient("e2e"));
//   client.send(command("play", {{"url", path}}));
//   auto reply = client.waitForReply("play");
#pragma once

#include <json/json.h>

#include <deque>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CControlCommand;

class ControlClient {
public:
    static constexpr int kDefaultTimeoutMs = 20000;
    using Predicate = std::function<bool(const Json::Value&)>;

    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Connects to 127.0.0.1:port, retrying until accepted or the timeout.
    bool connect(int port, int timeoutMs = kDefaultTimeoutMs);
    void close();
    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Writes all bytes (bounded by the timeout); false when the peer is gone.
    bool sendRaw(const std::string& bytes, int timeoutMs = kDefaultTimeoutMs);
    // Sends the message's frame.
    bool send(CControlCommand& message);
    // Sends a frame holding this body; the command name goes under "cmd".
    bool send(const std::string& cmd, const Json::Value& body = Json::Value(Json::objectValue));

    // The first frame not yet taken that matches; it is taken. nullopt on
    // timeout or when the connection closed without one.
    std::optional<Json::Value> waitFor(const Predicate& match, int timeoutMs = kDefaultTimeoutMs);
    // A frame whose "cmd" is this name.
    std::optional<Json::Value> waitForCmd(const std::string& cmd, int timeoutMs = kDefaultTimeoutMs);
    // A notification (cmd "notify") whose "msg" is this text.
    std::optional<Json::Value> waitForNotify(const std::string& msg, int timeoutMs = kDefaultTimeoutMs);

    // Sends "register" (clientType, clientName) and waits for its reply with result 0.
    bool registerClient(const std::string& name = "e2e-test", int clientType = 1,
                        int timeoutMs = kDefaultTimeoutMs);
    // Sends "unregister"; the service closes a registered client's socket,
    // so this waits for the close (or a reply, for an unregistered client).
    bool unregisterClient(int timeoutMs = kDefaultTimeoutMs);

    // Reads whatever arrives for this long (no condition: use it only to
    // check that something does NOT come).
    void collectFor(int durationMs);
    // Reads what has arrived, without waiting; false when nothing had.
    bool readArrived() { return readSome(0); }
    // Waits until the peer closes the connection.
    bool waitClosed(int timeoutMs = kDefaultTimeoutMs);
    bool peerClosed() const { return peerClosed_; }

    // Every frame received so far, in order, taken or not.
    const std::vector<Json::Value>& received() const { return history_; }
    // Asks the kernel to stamp what arrives (before anything is received).
    bool enableArrivalStamps();
    // Beside received(): when each frame reached this socket, in microseconds
    // of the wall clock, as the kernel stamped it; -1 where it cannot be told
    // (no stamps asked for, or the read that completed the frame also held
    // the start of a later one, whose stamp it would carry).
    const std::vector<int64_t>& arrivalsUs() const { return arrivals_; }
    // Frames received and not yet taken by waitFor.
    size_t pending() const { return inbox_.size(); }
    // How many received frames (taken or not) match.
    size_t count(const Predicate& match) const;
    // Text that arrived but could not be read as a frame (kept for diagnostics).
    const std::vector<std::string>& malformed() const { return malformed_; }

    // The frame for a body, as the service writes it.
    static std::string frame(const std::string& cmd, const Json::Value& body = Json::Value(Json::objectValue));
    // A predicate: "cmd" equals name.
    static Predicate isCmd(const std::string& cmd);

private:
    // One read (waiting at most timeoutMs); false when closed or timed out.
    bool readSome(int timeoutMs);
    // stampUs: the kernel's stamp of the read just appended, or -1.
    void extractFrames(int64_t stampUs = -1);

    int fd_ = -1;
    bool peerClosed_ = false;
    std::string buffer_;
    std::deque<Json::Value> inbox_;
    std::vector<Json::Value> history_;
    std::vector<int64_t> arrivals_;
    std::vector<std::string> malformed_;
};

// A command body from a list of keys and values: command({{"volume", 30}}).
Json::Value command(std::initializer_list<std::pair<const char*, Json::Value>> members);
