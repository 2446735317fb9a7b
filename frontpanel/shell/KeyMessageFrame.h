// The key server's message format: a 20-byte little-endian header (u16
// total length at byte 0, u16 type at byte 6, u32 header word at byte 16,
// the other bytes zero) followed by the payload. Plain C++ so the key
// server's stand-in frames its messages with the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keymsg {

constexpr size_t kHeaderSize = 20;
constexpr size_t kRecordPayloadSize = 256;

// Message types.
enum : uint16_t {
    kTypeDigitalInput = 6,
    kTypeRadio20 = 20,
    kTypeFrontPanelLevel = 30,
    kTypeKey = 31,
    kTypeVolume = 32,
    kTypeDlna = 34,
    kTypeRadio36 = 36,
    kTypeBattery = 39,
    kTypeHelp = 40,
};

uint16_t readU16(const uint8_t* p);
uint32_t readU32(const uint8_t* p);
void writeU16(uint8_t* p, uint16_t v);
void writeU32(uint8_t* p, uint32_t v);

// One whole message: the header (with header word `word`) and the payload.
// The total length field holds 20 + payload size; payloads above 65515
// bytes do not fit the field and give an empty vector.
std::vector<uint8_t> encode(uint16_t type, const std::vector<uint8_t>& payload, uint32_t word = 0);

// A type 31 key message: u32 key code, u16 key state, 2 reserved bytes.
std::vector<uint8_t> encodeKey(uint32_t keyCode, uint16_t keyState);

// The header fields of the message starting at p (at least 20 bytes).
struct Header {
    uint16_t totalLength = 0;
    uint16_t type = 0;
    uint32_t word = 0;
};
Header decodeHeader(const uint8_t* p);

// "1e 00 ..." for logs of received messages (payload bytes only, at most
// `limit` of them, "..." when cut).
std::string hexBytes(const uint8_t* p, size_t n, size_t limit = 32);

} // namespace keymsg
