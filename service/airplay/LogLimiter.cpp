#include "airplay/LogLimiter.h"

bool LogLimiter::allow(int64_t nowMs, long& suppressed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    suppressed = 0;
    if (nowMs - windowStart_ >= windowMs_ || nowMs < windowStart_) {
        windowStart_ = nowMs;
        linesInWindow_ = 0;
    }
    if (linesInWindow_ >= maxLines_) {
        ++dropped_;
        return false;
    }
    ++linesInWindow_;
    suppressed = dropped_;
    dropped_ = 0;
    return true;
}
