// A control sender that keeps every message it is given, with the time.
#pragma once

#include <json/json.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "control/ControlSender.h"

struct SentMessage {
    bool broadcast = false; // Broadcast, else SendCommandResponse
    int fd = 0;
    std::string cmd;
    Json::Value body;
    std::chrono::steady_clock::time_point at;

    std::string msg() const { return body.get("msg", "").asString(); }
    bool has(const char* key) const { return body.isMember(key); }
    int integer(const char* key) const { return body.get(key, -12345).asInt(); }
    std::string text(const char* key) const { return body.get(key, "<absent>").asString(); }
};

class RecordingSender : public IControlSender {
public:
    int SendCommandResponse(CControlCommand* message) override;
    int Broadcast(CControlCommand* message) override;

    std::vector<SentMessage> sent() const;
    // Messages whose "cmd" is cmd (and, for "notify", whose "msg" is msg).
    std::vector<SentMessage> find(const std::string& cmd, const std::string& msg = "") const;
    void clear();

private:
    int record(bool broadcast, CControlCommand* message);

    mutable std::mutex mutex_;
    std::vector<SentMessage> sent_;
};
