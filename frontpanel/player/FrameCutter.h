// Cuts the byte stream of the control connection into frames: "--b--", a
// line feed, the JSON body, an empty line, "--0--", a line feed.
//
// The end marker counts only at the start of a line, so a title or a path
// that holds "--0--" stays inside its frame (the JSON writer never puts a
// raw line feed inside a string). Text before a start marker is dropped,
// and so is a frame cut off by the start of the next one ("--b--" with its
// line feed, which no JSON body holds); a frame that grows past the limit
// without its end marker is dropped whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Frame check of a received text: 1 when it holds a whole frame, -1 when it
// is shorter than 12 characters, -2 without "--b--", -3 without an end
// marker at a line start behind the first "--b--".
int PlayerFrameCheck(const std::string& text);

class CFrameCutter {
public:
    static constexpr size_t kDefaultLimit = 256 * 1024;

    explicit CFrameCutter(size_t limit = kDefaultLimit) : limit_(limit) {}

    // Appends received bytes and moves every frame now complete, in order of
    // arrival, to the end of `frames` (each from "--b--" to the end of
    // "--0--"). Returns how many it added. Not thread-safe: one caller.
    int Push(const char* data, size_t length, std::vector<std::string>& frames);
    // Forgets everything buffered (a new connection starts afresh).
    void Clear();

    size_t Buffered() const { return buffer_.size(); }
    // How often an overlong partial frame was dropped.
    int Overflows() const { return overflows_; }

private:
    std::string buffer_;
    // Bytes of buffer_ already searched for the end marker.
    size_t searched_ = 0;
    size_t limit_;
    int overflows_ = 0;
};
