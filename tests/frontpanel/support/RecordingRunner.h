// A CommandRunner for tests: records every call instead of starting a
// process and answers with a set exit status. Any thread.
#pragma once

#include "CommandRunner.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingRunner : public CommandRunner {
public:
    struct Call {
        std::string program;
        std::vector<std::string> args;
        int timeoutMs = -1;
    };

    int run(const std::string& program, const std::vector<std::string>& args,
            int timeoutMs = -1) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({program, args, timeoutMs});
        return status_;
    }
    // The status every later call answers with (0 at first).
    void setStatus(int status)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
    }
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;  // guards calls_ and status_
    std::vector<Call> calls_;
    int status_ = 0;
};
