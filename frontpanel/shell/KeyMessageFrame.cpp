#include "KeyMessageFrame.h"

#include <cstdio>

namespace keymsg {

uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void writeU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void writeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xff);
}

std::vector<uint8_t> encode(uint16_t type, const std::vector<uint8_t>& payload, uint32_t word)
{
    if (payload.size() > 0xffff - kHeaderSize)
        return {};
    std::vector<uint8_t> out(kHeaderSize + payload.size(), 0);
    writeU16(out.data(), static_cast<uint16_t>(out.size()));
    writeU16(out.data() + 6, type);
    writeU32(out.data() + 16, word);
    for (size_t i = 0; i < payload.size(); ++i)
        out[kHeaderSize + i] = payload[i];
    return out;
}

std::vector<uint8_t> encodeKey(uint32_t keyCode, uint16_t keyState)
{
    std::vector<uint8_t> payload(8, 0);
    writeU32(payload.data(), keyCode);
    writeU16(payload.data() + 4, keyState);
    return encode(kTypeKey, payload);
}

Header decodeHeader(const uint8_t* p)
{
    Header h;
    h.totalLength = readU16(p);
    h.type = readU16(p + 6);
    h.word = readU32(p + 16);
    return h;
}

std::string hexBytes(const uint8_t* p, size_t n, size_t limit)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < n && i < limit; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    if (n > limit)
        out += " ...";
    return out;
}

} // namespace keymsg
