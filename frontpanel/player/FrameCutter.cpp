#include "FrameCutter.h"

#include "PlayerLog.h"

namespace {
const char kStart[] = "--b--";
const size_t kStartLength = 5;
const char kEnd[] = "\n--0--";
// A start marker with its line feed: never inside a JSON body (the writer
// escapes line feeds in strings), so only the next frame puts one there.
const char kNextStart[] = "--b--\n";
const size_t kEndLength = 6;
const size_t kShortestFrame = 12;
} // namespace

int PlayerFrameCheck(const std::string& text)
{
    if (text.size() < kShortestFrame)
        return -1;
    size_t start = text.find(kStart);
    if (start == std::string::npos)
        return -2;
    if (text.find(kEnd, start + kStartLength) == std::string::npos)
        return -3;
    return 1;
}

void CFrameCutter::Clear()
{
    buffer_.clear();
    searched_ = 0;
}

int CFrameCutter::Push(const char* data, size_t length, std::vector<std::string>& frames)
{
    int added = 0;
    if (data != nullptr && length > 0)
        buffer_.append(data, length);
    for (;;) {
        size_t start = buffer_.find(kStart);
        if (start == std::string::npos) {
            // Nothing but noise; keep only what may begin a start marker.
            if (buffer_.size() > kStartLength - 1)
                buffer_.erase(0, buffer_.size() - (kStartLength - 1));
            searched_ = 0;
            break;
        }
        if (start > 0) {
            buffer_.erase(0, start);
            searched_ = searched_ > start ? searched_ - start : 0;
        }
        // Resume the search where the last one stopped, less a marker's
        // length in case the marker straddles the two pieces.
        size_t from = searched_ > kStartLength + kEndLength ? searched_ - kEndLength : kStartLength;
        size_t end = buffer_.find(kEnd, from);
        size_t next = buffer_.find(kNextStart, from);
        if (next != std::string::npos && (end == std::string::npos || next < end)) {
            // The frame broke off and another one began: drop the broken one.
            PlayerLog("incomplete message dropped (%zu bytes)", next);
            buffer_.erase(0, next);
            searched_ = 0;
            continue;
        }
        if (end == std::string::npos) {
            searched_ = buffer_.size();
            if (buffer_.size() > limit_) {
                ++overflows_;
                PlayerLog("receive buffer passed %zu bytes without a whole frame, dropped", limit_);
                Clear();
            }
            break;
        }
        size_t frameEnd = end + kEndLength;
        frames.push_back(buffer_.substr(0, frameEnd));
        buffer_.erase(0, frameEnd);
        searched_ = 0;
        ++added;
    }
    return added;
}
