// Splitting, parsing, composing and resolving addresses, and file paths
// made into addresses.
#include "UrlUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "UriTestText.h"

namespace {

using namespace uri_text;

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

} // namespace
