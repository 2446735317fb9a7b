// MD5 message digest (RFC 1321) and its lower-case hex form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Md5Context {
    uint32_t state[4];   // chaining words A, B, C, D
    uint32_t count[2];   // number of bits hashed, low word first
    uint8_t buffer[64];  // partial block
};

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const void* data, size_t length);
// Writes the 16 digest bytes and wipes the context.
void Md5Final(uint8_t digest[16], Md5Context* ctx);

// Hashes length bytes and writes the digest as 32 lower-case hex digits plus
// a terminator into text, bounded by size (a smaller buffer gets fewer digits,
// always terminated). Returns the number of digits written, or -1 when text
// is null, size is 0, or data is null with a non-zero length (text then
// holds "" when it can).
int Md5Hex(const void* data, size_t length, char* text, size_t size);

// Convenience form: the 32-digit lower-case hex digest of bytes.
std::string Md5Hex(const std::string& bytes);
