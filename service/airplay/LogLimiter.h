// Rate limit for the AirPlay library's log lines: a burst of lines (a
// misbehaving sender can make the library log for every packet) must not
// flood the service's log.
#pragma once

#include <cstdint>
#include <mutex>

class LogLimiter {
public:
    // At most maxLines lines per windowMs.
    LogLimiter(int maxLines, int64_t windowMs) : maxLines_(maxLines), windowMs_(windowMs) {}

    // Whether a line at nowMs may be printed. suppressed receives the number
    // of lines dropped in the windows before this one (reported once, when
    // the first line of a new window is let through). Any thread.
    bool allow(int64_t nowMs, long& suppressed);

private:
    const int maxLines_;
    const int64_t windowMs_;
    std::mutex mutex_;           // guards the three fields below
    int64_t windowStart_ = 0;
    int linesInWindow_ = 0;
    long dropped_ = 0;
};
