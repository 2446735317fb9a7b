#include "KeyMessageParser.h"

#include "KeyMessageFrame.h"

#include <algorithm>
#include <cstring>

KeyMessageParser::KeyMessageParser() : buffer_(kCapacity, 0) {}

size_t KeyMessageParser::feed(const uint8_t* data, size_t n)
{
    size_t taken = std::min(n, skip_);
    skip_ -= taken;
    const size_t copy = std::min(n - taken, kCapacity - fill_);
    std::memcpy(buffer_.data() + fill_, data + taken, copy);
    fill_ += copy;
    return taken + copy;
}

KeyMessageParser::Result KeyMessageParser::next(CommandRecord* out, uint16_t* length)
{
    if (fill_ < keymsg::kHeaderSize)
        return NeedMore;
    const keymsg::Header header = keymsg::decodeHeader(buffer_.data());
    if (length != nullptr)
        *length = header.totalLength;
    if (header.totalLength < keymsg::kHeaderSize) {
        // No way to find the next message boundary: start over.
        fill_ = 0;
        return ShortLength;
    }
    if (header.totalLength > kCapacity) {
        // It can never be held whole; drop it as it streams past so the
        // messages behind it still arrive.
        const size_t dropped = std::min<size_t>(fill_, header.totalLength);
        std::memmove(buffer_.data(), buffer_.data() + dropped, fill_ - dropped);
        fill_ -= dropped;
        skip_ = header.totalLength - dropped;
        return Oversized;
    }
    if (fill_ < header.totalLength)
        return NeedMore;

    *out = CommandRecord();
    const uint8_t* payload = buffer_.data() + keymsg::kHeaderSize;
    const size_t payloadLength = header.totalLength - keymsg::kHeaderSize;
    out->payloadLength = static_cast<uint16_t>(payloadLength);
    if (payloadLength >= 1 && payloadLength <= keymsg::kRecordPayloadSize)
        std::memcpy(out->payload, payload, payloadLength);
    out->type = header.type;
    out->headerWord = header.word;
    if (header.type == keymsg::kTypeKey) {
        // A short key message gives only what it holds; missing bytes are 0.
        uint8_t key[8] = {};
        std::memcpy(key, payload, std::min<size_t>(payloadLength, sizeof key));
        out->keyCode = keymsg::readU32(key);
        out->keyState = keymsg::readU16(key + 4);
    }
    std::memmove(buffer_.data(), buffer_.data() + header.totalLength, fill_ - header.totalLength);
    fill_ -= header.totalLength;
    return Record;
}

void KeyMessageParser::reset()
{
    fill_ = 0;
    skip_ = 0;
}
