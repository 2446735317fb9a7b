// RC4 stream cipher. The same call enciphers and deciphers.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs the key schedule afresh with key (keyLength bytes, 1 to 256; key byte
// i mod keyLength) and XORs the keystream over data[0 .. length) in place.
// Does nothing when the key is empty or longer than 256 bytes.
void Rc4Crypt(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);

// The first keystream bytes for key, written to out (for checks of a key).
void Rc4Keystream(const uint8_t* key, size_t keyLength, uint8_t* out, size_t length);
