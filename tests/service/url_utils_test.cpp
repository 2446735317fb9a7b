#include "UrlUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Str(const char* s) { return s ? std::string("\"") + s + "\"" : std::string("(absent)"); }
std::string Take(char* s)
{
    UriText owned(s);
    return Str(owned.get());
}
std::string Q(const char* s) { return Str(s); }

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

// ---- split and compose ----

struct SplitCase {
    const char* text;
    int result;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    unsigned port;
    const char* path;
    const char* query;
};

void ExpectParts(const UriParts& p, const SplitCase& c)
{
    EXPECT_EQ(Str(p.scheme), Str(c.scheme)) << c.text << " scheme";
    EXPECT_EQ(Str(p.user), Str(c.user)) << c.text << " user";
    EXPECT_EQ(Str(p.password), Str(c.password)) << c.text << " password";
    EXPECT_EQ(Str(p.host), Str(c.host)) << c.text << " host";
    EXPECT_EQ(p.port, c.port) << c.text << " port";
    EXPECT_EQ(Str(p.path), Str(c.path)) << c.text << " path";
    EXPECT_EQ(Str(p.query), Str(c.query)) << c.text << " query";
}

const char* const X = nullptr;

TEST(UriSplitTest, Components)
{
    const SplitCase cases[] = {
        {"http://u@[::1]:81/a/b?x=1#f", 0, "http", "u", X, "::1", 81, "/a/b", "x=1"},
        {"file:///tmp/x", 0, "file", X, X, "", 0, "/tmp/x", X},
        {"http://h:80x/", -1, "http", X, X, "h", 80, "/", X},
        {"http://h:/", 0, "http", X, X, "h", 0, "/", X},
        {"http://h:x/", -1, "http", X, X, "h", 0, "/", X},
        {"http://h:99999/", -1, "http", X, X, "h", 99999, "/", X},
        {"http://user:pa%3Ass@host/p", 0, "http", "user", "pa:ss", "host", 0, "/p", X},
        {"http://u%40x@h@y/", 0, "http", "u@x@h", X, "y", 0, "/", X},
        {"http://[fe80::1]:8080", 0, "http", X, X, "fe80::1", 8080, X, X},
        {"http://[::1]x/", 0, "http", X, X, "::1", 0, "/", X},
        {"http://h%41/", 0, "http", X, X, "hA", 0, "/", X},
        {"http://a b/", -1, "http", X, X, X, 0, "/", X},
        {"http://a%2/x", -1, "http", X, X, X, 0, "/x", X},
        {"http://h/p?a=1&b=2#frag?x", 0, "http", X, X, "h", 0, "/p", "a=1&b=2"},
        {"HTTP://EXAMPLE.org", 0, "HTTP", X, X, "EXAMPLE.org", 0, X, X},
        {"smb://nas/share/a b.flac", 0, "smb", X, X, "nas", 0, "/share/a b.flac", X},
        {"mailto:a@b", 0, "mailto", X, X, X, 0, "a@b", X},
        {"/music/a.flac", 0, X, X, X, X, 0, "/music/a.flac", X},
        {"a/b:c", 0, X, X, X, X, 0, "a/b:c", X},
        {"g;x?y#s", 0, X, X, X, X, 0, "g;x", "y"},
        {"//g", 0, X, X, X, "g", 0, X, X},
        {"?y", 0, X, X, X, X, 0, "", "y"},
        {"#s", 0, X, X, X, X, 0, "", X},
        {"", 0, X, X, X, X, 0, "", X},
        {":x", 0, X, X, X, X, 0, ":x", X},
    };
    for (const SplitCase& c : cases) {
        UriParts p;
        errno = 0;
        EXPECT_EQ(UriSplit(&p, c.text), c.result) << c.text;
        if (c.result != 0) {
            EXPECT_EQ(errno, EINVAL) << c.text;
        }
        ExpectParts(p, c);
        UriClear(&p);
    }
}

TEST(UriSplitTest, NonAsciiHostFailsWithEnosys)
{
    UriParts p;
    errno = 0;
    EXPECT_EQ(UriSplit(&p, "http://b\xc3\xbc" "cher.de/x"), -1);
    EXPECT_EQ(errno, ENOSYS);
    EXPECT_EQ(p.host, nullptr);
    UriClear(&p);

    // A non-ASCII path is escaped, not refused.
    EXPECT_EQ(UriSplit(&p, "http://h/\xc3\xa9"), 0);
    EXPECT_STREQ(p.path, "/%C3%A9");
    UriClear(&p);
}

TEST(UriSplitTest, NullTextAndRepeatedClear)
{
    UriParts p;
    errno = 0;
    EXPECT_EQ(UriSplit(&p, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(p.buffer, nullptr);
    UriClear(&p);
    UriClear(&p);
    EXPECT_EQ(UriSplit(nullptr, "http://x/"), -1);
}

TEST(UriParseTest, PathMustBeValidOrIsFixedUp)
{
    struct Case { const char* text; int parse; const char* parsePath; int fixup; const char* fixupPath; };
    const Case cases[] = {
        {"http://a/b c", -1, X, 0, "/b%20c"},
        {"http://a/b%20c", 0, "/b%20c", 0, "/b%20c"},
        {"http://a/50%", -1, X, 0, "/50%25"},
        {"http://a/p@x:1;y=2", 0, "/p@x:1;y=2", 0, "/p@x:1;y=2"},
        {"rel path", -1, X, 0, "rel%20path"},
        {"http://a b/c d", -1, X, -1, "/c%20d"},
    };
    for (const Case& c : cases) {
        UriParts p;
        errno = 0;
        EXPECT_EQ(UriParse(&p, c.text), c.parse) << c.text;
        EXPECT_EQ(Str(p.path), Str(c.parsePath)) << c.text;
        if (c.parse != 0) {
            EXPECT_EQ(errno, EINVAL) << c.text;
        }
        UriClear(&p);

        EXPECT_EQ(UriParseFixup(&p, c.text), c.fixup) << c.text;
        EXPECT_EQ(Str(p.path), Str(c.fixupPath)) << c.text;
        UriClear(&p);
    }
}

TEST(UriComposeTest, RoundTrips)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"http://u@[::1]:81/a/b?x=1#f", "http://u@[::1]:81/a/b?x=1"},
        {"file:///tmp/x", "file:///tmp/x"},
        {"http://user:pa%3Ass@host/p", "http://user:pa%3Ass@host/p"},
        {"http://us%20er:p@h", "http://us%20er:p@h"},
        {"http://[fe80::1]/x", "http://[fe80::1]/x"},
        {"http://h:8080", "http://h:8080"},
        {"http://h:0/x", "http://h/x"},
        {"mailto:a@b", "mailto:a@b"},
        {"/music/a.flac?x", "/music/a.flac?x"},
        {"//g", "//g"},
        {"", ""},
    };
    for (const Case& c : cases) {
        UriParts p;
        ASSERT_EQ(UriParse(&p, c.in), 0) << c.in;
        EXPECT_EQ(Take(UriCompose(&p)), Q(c.out)) << c.in;
        UriClear(&p);
    }
    EXPECT_EQ(UriCompose(nullptr), nullptr);
}

TEST(UriComposeTest, UserWithoutHostIsNotWritten)
{
    UriParts p{};
    char user[] = "u", path[] = "/x";
    p.user = user;
    p.path = path;
    EXPECT_EQ(Take(UriCompose(&p)), Q("/x"));
}

// ---- resolution ----

struct ResolveCase { const char* ref; const char* target; };

void ExpectResolved(const char* base, const ResolveCase* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(Take(UriResolve(base, cases[i].ref)), Q(cases[i].target)) << "ref " << Str(cases[i].ref);
}

const char kRfcBase[] = "http://a/b/c/d;p?q";

// RFC 3986 section 5.4.1; fragments are dropped from every result.
TEST(UriResolveTest, Rfc3986NormalExamples)
{
    const ResolveCase cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"g?y#s", "http://a/b/c/g?y"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
    };
    ExpectResolved(kRfcBase, cases, sizeof(cases) / sizeof(cases[0]));
}

// RFC 3986 section 5.4.2 (strict parser: "http:g" keeps its scheme).
TEST(UriResolveTest, Rfc3986AbnormalExamples)
{
    const ResolveCase cases[] = {
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g"},
        {"g#s/../x", "http://a/b/c/g"},
        {"http:g", "http:g"},
    };
    ExpectResolved(kRfcBase, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(UriResolveTest, OtherBasesAndFailures)
{
    struct Case { const char* base; const char* ref; const char* target; };
    const Case cases[] = {
        {kRfcBase, "ftp://x/y", "ftp://x/y"},
        {"http://a", "g", "http://a/g"},
        {"http://u:p@a:81/x/y", "z?k", "http://u:p@a:81/x/z?k"},
        {"http://a/b", "//user@h:81/x/../y", "http://user@h:81/y"},
        {"file:///music/list.m3u", "sub/a%20b.flac", "file:///music/sub/a%20b.flac"},
        {"file:///music/list.m3u", "/other/x.flac", "file:///other/x.flac"},
        {"http://a/b/c", "a b", nullptr},  // the reference does not parse
        {"http://a/b/c", nullptr, nullptr},
        {nullptr, "g/../h", "/h"},
        {"not a uri", "x", "/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Take(UriResolve(c.base, c.ref)), Q(c.target)) << Str(c.base) << " + " << Str(c.ref);
}

TEST(UriResolveTest, MergeAndDotSegments)
{
    struct Merge { const char* base; const char* ref; const char* out; };
    const Merge merges[] = {
        {nullptr, "g", "/g"},
        {"/b/c/d;p", "g", "/b/c/g"},
        {"nodir", "g", "g"},
        {"/", "g", "/g"},
        {"/a/", "", "/a/"},
    };
    for (const Merge& m : merges)
        EXPECT_EQ(Take(UriMergePaths(m.base, m.ref)), Q(m.out)) << Str(m.base) << " + " << m.ref;

    struct Dots { const char* in; const char* out; };
    const Dots dots[] = {
        {"/a/b/c/./../../g", "/a/g"},
        {"mid/content=5/../6", "mid/6"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"/.", "/"},
        {"/..", "/"},
        {"../a", "a"},
        {"./a", "a"},
        {"a/..", "/"},
        {"/a/b/..", "/a/"},
        {"/a/./b/", "/a/b/"},
        {"/../../x", "/x"},
        {"/a/..b/.c", "/a/..b/.c"},
    };
    for (const Dots& d : dots) {
        std::vector<char> buf(d.in, d.in + strlen(d.in) + 1);
        EXPECT_EQ(UriRemoveDotSegments(buf.data()), buf.data());
        EXPECT_STREQ(buf.data(), d.out) << d.in;
    }
}

// ---- file paths ----

TEST(PathToUriTest, Table)
{
    struct Case { const char* path; const char* scheme; const char* uri; };
    const Case cases[] = {
        {"/music/a b.flac", nullptr, "file:///music/a%20b.flac"},
        {"/", nullptr, "file:///"},
        {"/a/", nullptr, "file:///a/"},
        {"/x/\xc3\xa9/%", nullptr, "file:///x/%C3%A9/%25"},
        {"/m/a#b?c", nullptr, "file:///m/a%23b%3Fc"},
        {"-", nullptr, "fd://0"},
        {"music/a", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"/share/a", "smb", "smb:///share/a"},
        {"-", "file", nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Take(vlc_path2uri(c.path, c.scheme)), Q(c.uri)) << Str(c.path) << " " << Str(c.scheme);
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
