/*
 * Checks MD5 digests against fixed hex strings, through the Md5Hex that fills a caller's buffer,
 * the Md5Hex that returns a string, and the Md5Init, Md5Update, Md5Final sequence. The inputs
 * probe block and padding limits, zero bytes and split input. The buffer form is also held to its
 * contract on short buffers and bad arguments.
 */
#include "Md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The test suite of RFC 1321, appendix A.5.
TEST(Md5Test, Rfc1321Vectors)
{
    struct Case { const char* input; const char* digest; };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        char text[33];
        // Filled first so that a missing terminator makes the string comparison fail; 33 is 32
        // digits plus the terminator.
        memset(text, 'x', sizeof(text));
        EXPECT_EQ(Md5Hex(c.input, strlen(c.input), text, sizeof(text)), 32);
        EXPECT_STREQ(text, c.digest) << '"' << c.input << '"';
        EXPECT_EQ(Md5Hex(std::string(c.input)), c.digest);
    }
}

TEST(Md5Test, PaddingBoundaries)
{
    // Lengths around the 56-byte tail and the 64-byte block.
    struct Case { size_t length; const char* digest; };
    // MD5 appends a marker byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block exactly,
    // while 56 bytes need a second block.
    const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5Hex(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5Test, MillionBytesHashedAtOnceAndInPieces)
{
    const std::string input(1000000, 'a');
    const char* expected = "7707d6ae4e027c70eea2a935c2296f21";
    EXPECT_EQ(Md5Hex(input), expected);

    // Uneven pieces cross block boundaries at every offset.
    Md5Context ctx;
    Md5Init(&ctx);
    size_t done = 0;
    // Piece sizes run from 1 to 131 and start again; min cuts the last piece to what is left.
    for (size_t piece = 1; done < input.size(); piece = piece % 131 + 1) {
        size_t n = std::min(piece, input.size() - done);
        Md5Update(&ctx, input.data() + done, n);
        done += n;
    }
    uint8_t digest[16];
    Md5Final(digest, &ctx);
    char hex[33];
    // Each write ends in a terminator that the next one overwrites; the last lands in hex[32].
    for (int i = 0; i < 16; ++i)
        snprintf(hex + i * 2, 3, "%02x", digest[i]);
    EXPECT_STREQ(hex, expected);
}

TEST(Md5Test, BinaryInputWithZeroBytes)
{
    const char bytes[] = {'a', '\0', 'b'};
    char text[33];
    Md5Hex(bytes, sizeof(bytes), text, sizeof(text));
    // Hashing that stopped at the zero byte would give the digest of "a".
    EXPECT_STRNE(text, Md5Hex(std::string("a")).c_str());
    EXPECT_EQ(std::string(text), Md5Hex(std::string(bytes, sizeof(bytes))));
}

TEST(Md5Test, SmallBuffersGetFewerDigitsAndATerminator)
{
    const char* full = "900150983cd24fb0d6963f7d28e17f72";
    struct Case { size_t size; int written; };
    // At most size - 1 digits fit before the terminator: size 9 gives 8 digits, size 1 an empty
    // string.
    const Case cases[] = {{33, 32}, {40, 32}, {32, 31}, {9, 8}, {2, 1}, {1, 0}};
    for (const Case& c : cases) {
        char text[48];
        memset(text, 'Z', sizeof(text));
        EXPECT_EQ(Md5Hex("abc", 3, text, c.size), c.written) << c.size;
        EXPECT_EQ(std::string(text), std::string(full, c.written)) << c.size;
        // Nothing past the given size is touched.
        for (size_t i = c.size; i < sizeof(text); ++i)
            ASSERT_EQ(text[i], 'Z') << "size " << c.size << " byte " << i;
    }
}

TEST(Md5Test, BadArgumentsAreRefused)
{
    char text[33] = "unchanged";
    EXPECT_EQ(Md5Hex("abc", 3, nullptr, 33), -1);
    EXPECT_EQ(Md5Hex("abc", 3, text, 0), -1);
    // Has to be checked before the next call, which empties the buffer when it refuses a null
    // input.
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(Md5Hex(nullptr, 5, text, sizeof(text)), -1);
    EXPECT_STREQ(text, "");
    // Null is accepted with length 0 and hashes as empty input.
    EXPECT_EQ(Md5Hex(nullptr, 0, text, sizeof(text)), 32);
    EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
