// Percent-encoding, validation and fix-up, form encoding, address kinds
// and query lookup. Splitting, composing and resolving addresses are in
// url_utils_parse_test.cpp.
#include "UrlUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "UriTestText.h"

namespace {

using namespace uri_text;

// ---- character classes and percent-encoding ----

TEST(UriCharTest, UnreservedClass)
{
    for (int c = 0; c < 256; ++c) {
        bool expected = c == 0 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_' || c == '~';
        EXPECT_EQ(UriIsUnreserved(static_cast<unsigned char>(c)), expected) << c;
    }
}

TEST(UriEncodeTest, EncodesEverythingButUnreserved)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b/c", "a%20b%2Fc"},
        {"!$&'()*+,;=", "%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
        {":/?#[]@%", "%3A%2F%3F%23%5B%5D%40%25"},
        {"\xc3\xa9\x7f\xff", "%C3%A9%7F%FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Take(UriEncode(c.in)), Q(c.out)) << c.in;
    EXPECT_EQ(UriEncode(nullptr), nullptr);
}

TEST(UriEncodeTest, BytesUpdateTheLength)
{
    size_t length = 4;
    UriText out(UriEncodeBytes("a\0 b", &length));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get(), length), "a%00%20b");
    length = 0;
    out.reset(UriEncodeBytes("", &length));
    EXPECT_EQ(length, 0u);
}

TEST(UriDecodeTest, DecodesInPlace)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a%20b", "a b"},
        {"%41%4a%4A%7e", "AJJ~"},
        {"%2541", "%41"},
        {"%C3%A9", "\xc3\xa9"},
        {"+stays+", "+stays+"},
        // Bad escapes fail and leave the text as it was.
        {"%", nullptr},
        {"a%4", nullptr},
        {"%zz", nullptr},
        {"ok%20then%g1", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<char> buf(c.in, c.in + strlen(c.in) + 1);
        errno = 0;
        char* r = UriDecode(buf.data());
        if (c.out == nullptr) {
            EXPECT_EQ(r, nullptr) << c.in;
            EXPECT_EQ(errno, EINVAL) << c.in;
            EXPECT_STREQ(buf.data(), c.in);
        } else {
            EXPECT_EQ(r, buf.data()) << c.in;
            EXPECT_STREQ(buf.data(), c.out) << c.in;
        }
    }
    EXPECT_EQ(UriDecode(nullptr), nullptr);
}

TEST(UriValidateTest, Classes)
{
    struct Case { const char* text; const char* extras; bool valid; };
    const Case cases[] = {
        {"", "", true},
        {"abc-._~!$&'()*+,;=", "", true},
        {"a:b", "", false},
        {"a:b", ":", true},
        {"/p@x:1", "/@:", true},
        {"a b", "/@:", false},
        {"%41%4a", "", true},
        {"%4", "", false},
        {"%zz", "", false},
        {"100%", "", false},
        {"\xc3\xa9", "", false},
        {"?#[]", ":/?#[]@", true},
        {"?", "/@:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UriValidateComponent(c.text, c.extras), c.valid) << c.text << " / " << c.extras;
    EXPECT_FALSE(UriValidateComponent(nullptr, ""));
}

TEST(UriFixupTest, ComponentAndWholeUri)
{
    struct Case { const char* in; const char* out; };
    const Case fixups[] = {
        {"a%zz b", "a%25zz%20b"},
        {"a%41 b", "a%41%20b"},
        {"http://x/a b", "http://x/a%20b"},
        {"http://x/ok?q=1#f", "http://x/ok?q=1#f"},
        {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},
        {"100%", "100%25"},
        {"50% off %41", "50%25%20off%20%2541"},
        {"{x}|^`\"<>\\", "%7Bx%7D%7C%5E%60%22%3C%3E%5C"},
        {"", ""},
    };
    for (const Case& c : fixups)
        EXPECT_EQ(Take(UriFixup(c.in)), Q(c.out)) << c.in;
    EXPECT_EQ(UriFixup(nullptr), nullptr);

    EXPECT_EQ(Take(UriFixupComponent("/a b/c:d@e?f", "/@:")), Q("/a%20b/c:d@e%3Ff"));
    EXPECT_EQ(Take(UriFixupComponent("a:b", "")), Q("a%3Ab"));
}

TEST(UriSmallTest, IriHostAndPercent)
{
    EXPECT_EQ(Take(IriToUri("a\xc3\xa9 b%")), Q("a%C3%A9 b%"));
    EXPECT_EQ(Take(IriToUri("")), Q(""));
    EXPECT_EQ(Take(HostToAscii("example.org")), Q("example.org"));
    errno = 0;
    EXPECT_EQ(HostToAscii("b\xc3\xbc" "cher.de"), nullptr);
    EXPECT_EQ(errno, ENOSYS);

    struct Case { const char* text; bool has; };
    const Case cases[] = {{nullptr, false}, {"", false}, {"abc", false}, {"%", true}, {"a%20", true}};
    for (const Case& c : cases)
        EXPECT_EQ(UriHasPercent(c.text), c.has) << Str(c.text);
}

// ---- form encoding ----

TEST(FormEncodingTest, Encode)
{
    struct Case { std::string in; const char* out; };
    const Case cases[] = {
        {"a b~/", "a+b%7E%2F"},
        {"", ""},
        {"AZaz09-._", "AZaz09-._"},
        {std::string("\0", 1), "%00"},
        {"\xc3\xa4&=+", "%C3%A4%26%3D%2B"},
    };
    for (const Case& c : cases) {
        size_t length = 12345;
        UriText out(UrlEncodeForm(c.in.data(), c.in.size(), &length));
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out.get(), c.out) << c.in;
        EXPECT_EQ(length, strlen(c.out));
    }
    UriText noLength(UrlEncodeForm("x y", 3, nullptr));
    EXPECT_STREQ(noLength.get(), "x+y");
}

TEST(FormEncodingTest, DecodeWorksOverExactlyTheGivenLength)
{
    struct Case { std::string in; size_t length; std::string out; };
    const Case cases[] = {
        {"a+b%7E%2f", 9, "a b~/"},
        {"%", 1, "%"},
        {"%4", 2, "%4"},
        {"%zz", 3, "%zz"},
        {"x%00y", 5, std::string("x\0y", 3)},
        {"a%41", 2, "a%"},       // the escape lies beyond the length
        {"a%41", 3, "a%4"},
        {"a%41", 4, "aA"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.resize(c.in.size() + 1, 'Z');
        size_t n = UrlDecodeForm(buf.data(), c.length);
        EXPECT_EQ(std::string(buf.data(), n), c.out) << c.in << " length " << c.length;
        EXPECT_EQ(buf[n], '\0') << c.in;
    }
}

// ---- tests and small functions ----

TEST(UrlKindTest, Table)
{
    struct Case { const char* text; bool network; bool http; bool cd; };
    const Case cases[] = {
        {"http://x", true, true, false},
        {"HTTP://x", true, true, false},
        {"https://x", true, false, false},
        {"Ftp://x", true, false, false},
        {"Smb://x", true, false, false},
        {"rtsp://x", true, false, false},
        {"MMS://x", true, false, false},
        {"http:/x", false, false, false},
        {"file:///x", false, false, false},
        {"/dev/sr0", false, false, true},
        {"/DEV/SR1", false, false, true},
        {"/dev/sda", false, false, false},
        {"", false, false, false},
        {nullptr, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNetworkUrl(c.text), c.network) << Str(c.text);
        EXPECT_EQ(IsHttpUrl(c.text), c.http) << Str(c.text);
        EXPECT_EQ(IsAudioCdPath(c.text), c.cd) << Str(c.text);
    }
}

TEST(UrlKindTest, PrefixSuffixAndLower)
{
    struct Case { const char* text; const char* affix; bool starts; bool ends; };
    const Case cases[] = {
        {"Playlist.M3U", "playlist", true, false},
        {"Playlist.M3U", ".m3u", false, true},
        {"ab", "abc", false, false},
        {"abc", "", true, true},
        {"", "", true, true},
        {"x", nullptr, false, false},
        {nullptr, "x", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartsWithNoCase(c.text, c.affix), c.starts) << Str(c.text) << " " << Str(c.affix);
        EXPECT_EQ(EndsWithNoCase(c.text, c.affix), c.ends) << Str(c.text) << " " << Str(c.affix);
    }
    char text[] = "MiXeD 123 \xc3\x89";
    EXPECT_EQ(StrToLower(text), text);
    EXPECT_STREQ(text, "mixed 123 \xc3\x89");
    EXPECT_EQ(StrToLower(nullptr), nullptr);
}

// ---- query lookup ----

TEST(QueryValueTest, Table)
{
    struct Case { std::string url; const char* key; size_t max; int result; const char* value; };
    const Case cases[] = {
        {"/playlist/x.m3u?index=3&key=k", "index", 255, 0, "3"},
        {"/playlist/x.m3u?index=3&key=k", "key", 255, 0, "k"},
        {"/p?a=1", "b", 255, -1, ""},
        {"/p/a=1", "a", 255, -1, ""},
        {"/p?index=3", "ex", 255, 0, "3"},     // plain substring match, kept on purpose
        {"/p?index=3&in=5", "in", 255, -1, ""},  // first match is not followed by "="
        {"/key=1/p?x=2", "key", 255, -1, ""},  // only the text from "?" on counts
        {"/p?a=", "a", 255, 0, ""},
        {"/p?a=&b=2", "a", 255, 0, ""},
        {"/p?a=abcdef&b=1", "a", 3, 0, "abc"},
        {"/p?a=abcdef", "a", 3, 0, "abc"},
        {"/p?a=abc&b=1", "a", 3, 0, "abc"},
        {"/p?a=ab&b=1", "a", 3, 0, "ab"},
        {"/p?a=abc", "a", 0, 0, ""},
        {"/p?a=1", "", 255, -1, ""},
        {"/p?a=x#frag&b", "a", 255, 0, "x#frag"},
        {std::string(4095, 'p') + "?a=1", "a", 255, 0, "1"},
        {std::string(4096, 'p') + "?a=1", "a", 255, -1, ""},
    };
    for (const Case& c : cases) {
        // Exactly max + 1 bytes, so that the sanitizer sees any overrun.
        std::vector<char> value(c.max + 1, 'Z');
        EXPECT_EQ(GetUrlQueryValue(c.url.c_str(), c.key, value.data(), c.max), c.result)
            << c.url.substr(0, 40) << " key " << c.key << " max " << c.max;
        EXPECT_EQ(std::string(value.data()), c.value) << c.url.substr(0, 40) << " key " << c.key;
    }
}

TEST(QueryValueTest, TerminatorFollowsACutValue)
{
    // A dirty buffer: the value is still terminated right after max bytes.
    char value[8];
    memset(value, 'Z', sizeof(value));
    ASSERT_EQ(GetUrlQueryValue("/p?a=0123456789&b", "a", value, 5), 0);
    EXPECT_STREQ(value, "01234");
    EXPECT_EQ(value[6], 'Z');
}

TEST(QueryValueTest, NullArguments)
{
    char value[4] = "xyz";
    EXPECT_EQ(GetUrlQueryValue(nullptr, "a", value, 3), -1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(GetUrlQueryValue("/p?a=1", nullptr, value, 3), -1);
    EXPECT_EQ(GetUrlQueryValue("/p?a=1", "a", nullptr, 3), -1);
}

} // namespace
