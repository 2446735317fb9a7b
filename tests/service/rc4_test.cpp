#include "config/Rc4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// RFC 6229 keystreams: key, offset, 16 bytes of keystream at that offset.
struct StreamVector {
    const char* key;
    size_t offset;
    const char* stream;
};

const StreamVector kRfc6229[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
     "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
     "f3e4c0a2e02d1d01f7f0a74618af2b48"},
};

TEST(Rc4, Rfc6229Keystreams)
{
    for (const auto& v : kRfc6229) {
        std::vector<uint8_t> key = fromHex(v.key);
        std::vector<uint8_t> stream(v.offset + 16);
        Rc4Keystream(key.data(), key.size(), stream.data(), stream.size());
        std::vector<uint8_t> window(stream.begin() + static_cast<long>(v.offset), stream.end());
        EXPECT_EQ(window, fromHex(v.stream)) << v.key << " at " << v.offset;
    }
}

TEST(Rc4, ClassicVectors)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> key = bytes(c.key);
        std::vector<uint8_t> data = bytes(c.plain);
        Rc4Crypt(key.data(), key.size(), data.data(), data.size());
        EXPECT_EQ(data, fromHex(c.cipher)) << c.key;
        // The same call deciphers: the state starts afresh every time.
        Rc4Crypt(key.data(), key.size(), data.data(), data.size());
        EXPECT_EQ(data, bytes(c.plain)) << c.key;
    }
}

TEST(Rc4, FullLengthKeyUsesEveryByte)
{
    std::vector<uint8_t> a(256, 0x11);
    std::vector<uint8_t> b = a;
    b[255] = 0x12; // only the last key byte differs
    std::vector<uint8_t> sa(1024), sb(1024);
    Rc4Keystream(a.data(), a.size(), sa.data(), sa.size());
    Rc4Keystream(b.data(), b.size(), sb.data(), sb.size());
    EXPECT_NE(sa, sb);
}

TEST(Rc4, UnusableKeysLeaveDataAlone)
{
    std::vector<uint8_t> data = bytes("unchanged");
    std::vector<uint8_t> longKey(257, 1);
    Rc4Crypt(nullptr, 3, data.data(), data.size());
    Rc4Crypt(longKey.data(), 0, data.data(), data.size());
    Rc4Crypt(longKey.data(), longKey.size(), data.data(), data.size());
    Rc4Crypt(longKey.data(), 5, nullptr, 0);
    EXPECT_EQ(data, bytes("unchanged"));
}

} // namespace
