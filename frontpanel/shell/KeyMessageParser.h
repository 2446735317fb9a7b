// Cuts the key server's byte stream into messages. Bytes go into a fixed
// 16384-byte buffer; each complete message becomes one command record.
#pragma once

#include "CommandRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KeyMessageParser {
public:
    static constexpr size_t kCapacity = 16384;

    enum Result {
        NeedMore = 0,   // no complete message buffered
        Record = 1,     // *out holds the next message
        ShortLength = -1, // a total length below 20: the buffer was discarded
        Oversized = -2,   // a total length above the buffer: that message is skipped
    };

    KeyMessageParser();

    // How many more bytes feed() takes now (buffer space plus the rest of a
    // message being skipped).
    size_t room() const { return kCapacity - fill_ + skip_; }
    // Takes up to room() bytes; returns how many it took.
    size_t feed(const uint8_t* data, size_t n);
    // Takes the next message off the front of the buffer.
    Result next(CommandRecord* out, uint16_t* length = nullptr);
    size_t buffered() const { return fill_; }
    // Drops everything (a new connection starts a new stream).
    void reset();

private:
    std::vector<uint8_t> buffer_;
    size_t fill_ = 0;
    size_t skip_ = 0; // bytes of an oversized message still to drop as they arrive
};
