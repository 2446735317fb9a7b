/*
 * Mixes the key into a 256-entry permutation and XORs the bytes drawn from it over a buffer; the
 * keystream helper runs the same path over zeros, since 0 XOR k is k.
 */
#include "config/Rc4.h"

#include <cstring>
#include <utility>

void Rc4Crypt(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length)
{
    if (key == nullptr || keyLength == 0 || keyLength > 256 || (data == nullptr && length > 0))
        return;
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
        // The cast to uint8_t is the modulo 256 that keeps j inside s.
        j = static_cast<uint8_t>(j + s[i] + key[i % keyLength]);
        std::swap(s[i], s[j]);
    }
    uint8_t a = 0;
    uint8_t b = 0;
    for (size_t n = 0; n < length; ++n) {
        a = static_cast<uint8_t>(a + 1);
        b = static_cast<uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        data[n] ^= s[static_cast<uint8_t>(s[a] + s[b])];
    }
}

void Rc4Keystream(const uint8_t* key, size_t keyLength, uint8_t* out, size_t length)
{
    if (out == nullptr)
        return;
    std::memset(out, 0, length);
    Rc4Crypt(key, keyLength, out, length);
}
