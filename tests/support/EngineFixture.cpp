#include "EngineFixture.h"

namespace engine_fixture {

// Trailing zero bytes are the padding of the last transfer.
std::vector<uint8_t> stripPadding(std::vector<uint8_t> bytes, size_t unit) {
    size_t n = bytes.size();
    while (n >= unit) {
        bool zero = true;
        for (size_t i = n - unit; i < n; ++i) zero = zero && bytes[i] == 0;
        if (!zero) break;
        n -= unit;
    }
    bytes.resize(n);
    return bytes;
}

std::vector<int32_t> captureSamples(const std::vector<uint8_t>& capture) {
    auto body = stripPadding(capture, 8);
    return fixtures::unpackSamples(body.data(), body.size(), 32);
}

} // namespace engine_fixture
