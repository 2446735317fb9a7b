#include "HttpRecorder.h"
#include "LoopbackServer.h"
#include "ScratchBoard.h"
#include "ScratchDir.h"
#include "ScriptedHttpServer.h"
#include "TlsTestServer.h"
#include "net/HttpClient.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstring>
#include <string>

#include "LaunchLog.h"

using nettest::HttpRecorder;
using nettest::HttpScript;
using nettest::ScriptedHttpServer;

namespace {

// The clients write the launch log as they go.
const auto* const kBoard = ScratchBoard::ForAllTests();

std::string Url(uint16_t port, const std::string& rest)
{
    return "http://127.0.0.1:" + std::to_string(port) + rest;
}

// Runs one GET against a scripted reply and waits for its end.
struct Exchange {
    HttpRecorder rec;
    CHttpClient client;
    std::unique_ptr<ScriptedHttpServer> server;

    explicit Exchange(HttpScript script, HttpRecorder::Policy policy = HttpRecorder::Policy::UntilClose)
        : rec(policy), client(&rec)
    {
        rec.client = &client;
        script.clientReceived = [this] { return client.GetReceivedBytes(); };
        server.reset(new ScriptedHttpServer(script));
    }
    int Get(const std::string& rest = "/a")
    {
        int rc = client.GetUrl(Url(server->port(), rest).c_str());
        if (rc == 0) {
            EXPECT_TRUE(rec.WaitEnd());
        }
        return rc;
    }
    ~Exchange() { client.Close(); }
};

const char kSimple[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

} // namespace

TEST(HeaderMapTest, AddSetGetAndOrder)
{
    HeaderMap m;
    m.Add("b", "1");
    m.Add("b", "2");
    EXPECT_EQ(m.Get("b"), "1");
    m.Set("b", "3");
    EXPECT_EQ(m.Get("b"), "3");
    m.Add("User-Agent", "u");
    m.Add("Accept", "a");
    EXPECT_TRUE(m.Contains("Accept"));
    EXPECT_FALSE(m.Contains("accept"));
    EXPECT_EQ(m.Get("missing"), "");
    std::string n, v;
    ASSERT_TRUE(m.GetAt(0, n, v));
    EXPECT_EQ(n, "Accept");
    ASSERT_TRUE(m.GetAt(1, n, v));
    EXPECT_EQ(n, "User-Agent");
    ASSERT_TRUE(m.GetAt(2, n, v));
    EXPECT_EQ(n, "b"); // upper case sorts first
    EXPECT_FALSE(m.GetAt(3, n, v));
    m.Clear();
    EXPECT_EQ(m.Size(), 0u);
}

TEST(HttpClientParse, Urls)
{
    struct Case {
        const char* url;
        int rc;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
        int tls;
    } cases[] = {
        {"http://h:81/a", 0, "http", "h", 81, "/a", 0},
        {"https://h/a", 0, "https", "h", 443, "/a", 1},
        {"HTTPS://h:8443", 0, "HTTPS", "h", 8443, "", 1},
        {"http://user:pw@host.example/x?y=1", 0, "http", "host.example", 80, "/x?y=1", 0},
        {"http://[::1]:8080/v", 0, "http", "::1", 8080, "/v", 0},
        {"http://h?q=1", 0, "http", "h", 80, "?q=1", 0},
        {"rtsp://cam/live", 0, "rtsp", "cam", 80, "/live", 0},
        {"http:/", -1, "", "", 0, "", 0},
        {"nocolonhere", -1, "", "", 0, "", 0},
        {"http:///path", -1, "http", "", 0, "/path", 0},
        {"http://h:99999/", -1, "http", "h", 0, "/", 0},
        {"http://h:x1/", -1, "http", "h", 0, "/", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string scheme, host, path;
        int port = -1, tls = -1;
        int rc = CHttpClient::ParseUrl(c.url, scheme, host, port, path, tls);
        EXPECT_EQ(rc, c.rc);
        if (rc == 0) {
            EXPECT_EQ(scheme, c.scheme);
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(path, c.path);
            EXPECT_EQ(tls, c.tls);
        }
    }
    std::string s, h;
    int p, t;
    EXPECT_EQ(CHttpClient::ParseHostPort("rtsp://cam/live", s, h, p, t), -1);
    EXPECT_EQ(CHttpClient::ParseHostPort("https://music.example/t", s, h, p, t), 0);
    EXPECT_EQ(h, "music.example");
    EXPECT_EQ(t, 1);
}

TEST(HttpClientParse, StatusLines)
{
    EXPECT_EQ(CHttpClient::ParseStatusCode("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(CHttpClient::ParseStatusCode("http/1.0 404 Not Found"), 404);
    EXPECT_EQ(CHttpClient::ParseStatusCode("ICY 200 OK"), -1);
    EXPECT_EQ(CHttpClient::ParseStatusCode("HTTP/1.1"), 0);
}

TEST(HttpClientParse, NormalizeUrl)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h/p?userId=5&apiKey=a b", "http://h/p?apiKey=a+b&userId=5"},
        {"http://h/p?b=1&a=2&b=3", "http://h/p?a=2&b=1"},
        {"http://h/p?x=a%20b&y=~/", "http://h/p?x=a%20b&y=%7E%2F"},
        {"http://h/p?a=1&amp;b=2", "http://h/p?a=1&amp;b=2"},
        {"http://h/p?Z=1&a=2", "http://h/p?Z=1&a=2"},
        {"http://h/p?=skip&k=v", "http://h/p?k=v"},
        {"http://h/p?k=v&flag&z=1", "http://h/p?k=v&flag&z=1"},
        {"http://h/p?flag", "http://h/p?flag"},
        {"http://h/plain", "http://h/plain"},
        {"bad?x=1", "bad?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHttpClient::NormalizeUrl(std::string(c.in)), c.out) << c.in;
    char buf[64];
    std::strcpy(buf, "http://h/p?b=2&a=1");
    CHttpClient::NormalizeUrl(buf, 16);
    EXPECT_EQ(std::string(buf), std::string("http://h/p?a=1&b=2").substr(0, 15));
    EXPECT_EQ(CHttpClient::FormEncode("a b~/"), "a+b%7E%2F");
}

TEST(HttpClient, SimpleReplyInOnePiece)
{
    Exchange x(HttpScript{kSimple, {}, true});
    ASSERT_EQ(x.Get(), 0);
    EXPECT_EQ(x.rec.outcome(), "complete");
    EXPECT_EQ(x.rec.endings(), 1);
    EXPECT_EQ(x.rec.status(), 200);
    EXPECT_EQ(x.rec.headers().Get("Content-Length"), "5");
    EXPECT_EQ(x.rec.body(), "hello");
    EXPECT_EQ(x.rec.pieces(), std::vector<int>{5});
}

TEST(HttpClient, RequestLineHeadersAndQueryOrder)
{
    Exchange x(HttpScript{kSimple, {}, true});
    x.client.GetRequestHeaders().Set("User-Agent", "test-agent");
    ASSERT_EQ(x.Get("/p?userId=5&apiKey=a b"), 0);
    std::string expected = "GET /p?apiKey=a+b&userId=5 HTTP/1.0\r\n"
                           "Accept: text/html\r\n"
                           "Connection: close\r\n"
                           "Host: 127.0.0.1:" + std::to_string(x.server->port()) + "\r\n"
                           "User-Agent: test-agent\r\n\r\n";
    EXPECT_EQ(x.server->lastRequest(), expected);
}

TEST(HttpClient, EntityInQueryIsSentUnchanged)
{
    Exchange x(HttpScript{kSimple, {}, true});
    ASSERT_EQ(x.Get("/p?b=1&amp;a=2"), 0);
    EXPECT_EQ(x.server->lastRequest().substr(0, 30), "GET /p?b=1&amp;a=2 HTTP/1.0\r\nA");
}

TEST(HttpClient, RepliesSplitAtChosenBytes)
{
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Note: split\r\n\r\nhello world";
    const size_t headerEnd = reply.find("\r\n\r\n");
    struct Case {
        const char* name;
        std::vector<size_t> splits;
    } cases[] = {
        {"inside status line", {4}},
        {"inside header name", {20}},
        {"before final blank line", {headerEnd + 2}},
        {"inside terminator", {headerEnd + 1, headerEnd + 3}},
        {"right after headers", {headerEnd + 4}},
        {"inside body", {headerEnd + 6}},
        {"byte by byte near the end", {headerEnd + 2, headerEnd + 3, headerEnd + 4, headerEnd + 5, reply.size() - 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange x(HttpScript{reply, c.splits, true});
        ASSERT_EQ(x.Get(), 0);
        EXPECT_EQ(x.rec.outcome(), "complete");
        EXPECT_EQ(x.rec.status(), 200);
        EXPECT_EQ(x.rec.body(), "hello world");
        EXPECT_EQ(x.rec.headers().Get("X-Note"), "split");
        EXPECT_EQ(x.rec.endings(), 1);
    }
}

TEST(HttpClient, HeadersEndingWithBareLineFeeds)
{
    Exchange x(HttpScript{"HTTP/1.0 200 OK\nContent-Type: text/plain\nX:a\nY:  b\n\nbody", {20}, true});
    ASSERT_EQ(x.Get(), 0);
    EXPECT_EQ(x.rec.status(), 200);
    EXPECT_EQ(x.rec.headers().Get("Content-Type"), "text/plain");
    EXPECT_EQ(x.rec.headers().Get("X"), "a");
    EXPECT_EQ(x.rec.headers().Get("Y"), "b");
    EXPECT_EQ(x.rec.body(), "body");
}

TEST(HttpClient, RedirectIsNotFollowed)
{
    Exchange x(HttpScript{"HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/elsewhere\r\n"
                          "Content-Length: 20\r\n\r\nmoved",
                          {},
                          false},
               HttpRecorder::Policy::ContentLength);
    ASSERT_EQ(x.Get(), 0);
    EXPECT_EQ(x.rec.outcome(), "complete");
    EXPECT_EQ(x.rec.status(), 301);
    EXPECT_EQ(x.rec.headers().Get("Location"), "http://127.0.0.1:1/elsewhere");
    EXPECT_EQ(x.server->requests(), 1);
}

TEST(HttpClient, BodyWithoutContentLengthRunsToClose)
{
    std::string body(5000, 'q');
    Exchange x(HttpScript{"HTTP/1.0 200 OK\r\nContent-Type: audio/flac\r\n\r\n" + body, {100, 2000}, true});
    ASSERT_EQ(x.Get(), 0);
    EXPECT_EQ(x.rec.outcome(), "complete");
    EXPECT_EQ(x.rec.body(), body);
    EXPECT_FALSE(x.rec.headers().Contains("Content-Length"));
}

TEST(HttpClient, ContentLengthObserverStopsWithoutWaitingForClose)
{
    Exchange x(HttpScript{kSimple, {}, false}, HttpRecorder::Policy::ContentLength);
    ASSERT_EQ(x.Get(), 0);
    EXPECT_EQ(x.rec.outcome(), "complete");
    EXPECT_EQ(x.rec.body(), "hello");
}

TEST(HttpClient, EarlyCloses)
{
    {
        SCOPED_TRACE("before any byte");
        HttpScript s;
        s.closeBeforeReply = true;
        Exchange x(s);
        ASSERT_EQ(x.Get(), 0);
        EXPECT_EQ(x.rec.outcome(), "error:-18");
        EXPECT_EQ(x.rec.endings(), 1);
    }
    {
        SCOPED_TRACE("inside the header block");
        Exchange x(HttpScript{"HTTP/1.1 200 OK\r\nContent-Le", {}, true});
        ASSERT_EQ(x.Get(), 0);
        EXPECT_EQ(x.rec.outcome(), "complete");
        EXPECT_EQ(x.rec.status(), 0);
        EXPECT_EQ(x.rec.body(), "");
    }
    {
        SCOPED_TRACE("inside the body");
        Exchange x(HttpScript{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", {}, true},
                   HttpRecorder::Policy::ContentLength);
        ASSERT_EQ(x.Get(), 0);
        EXPECT_EQ(x.rec.outcome(), "complete");
        EXPECT_EQ(x.rec.body(), "short");
        EXPECT_EQ(x.rec.endings(), 1);
    }
}

TEST(HttpClient, CookiesLeaveNoTrace)
{
    testing::internal::CaptureStdout();
    {
        Exchange x(HttpScript{"HTTP/1.1 200 OK\r\nSet-Cookie: session=C00KIE1\r\nX-Kept: yes\r\n"
                              "Set-Cookie: other=C00KIE2\r\nContent-Length: 2\r\n\r\nok",
                              {},
                              true});
        ASSERT_EQ(x.Get(), 0);
        EXPECT_FALSE(x.rec.headers().Contains("Set-Cookie"));
        EXPECT_EQ(x.rec.headers().Get("X-Kept"), "yes");
        EXPECT_EQ(x.rec.headers().Size(), 2u);
        EXPECT_EQ(x.client.GetResponseHeaders().Get("Set-Cookie"), "");
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("C00KIE"), std::string::npos);
}

TEST(HttpClient, RefusedAndBadAddresses)
{
    HttpRecorder rec;
    CHttpClient client(&rec);
    rec.client = &client;
    EXPECT_EQ(client.GetUrl("ftp://host/file"), -26);
    EXPECT_EQ(client.GetUrl("x"), -16);
    EXPECT_EQ(client.GetUrl("http://127.0.0.1:0/"), -3);
    nettest::ClosedPort closed;
    ASSERT_EQ(client.GetUrl(Url(closed.port(), "/").c_str()), 0);
    ASSERT_TRUE(rec.WaitEnd());
    EXPECT_EQ(rec.outcome(), "error:-7");
    EXPECT_EQ(rec.endings(), 1);
    client.Close();
}

TEST(HttpClient, PostCarriesBodyAndLength)
{
    Exchange x(HttpScript{kSimple, {}, true});
    std::string body = "<a>1</a>";
    int rc = x.client.PostUrl(Url(x.server->port(), "/post").c_str(), body.data(), static_cast<int>(body.size()));
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(x.rec.WaitEnd());
    std::string req = x.server->lastRequest();
    EXPECT_EQ(req.rfind("POST /post HTTP/1.0\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("Content-Length: 8\r\n"), std::string::npos);
    EXPECT_NE(req.find("Content-Type: text/xml;charset=utf-8\r\n"), std::string::npos);
    std::string big(CHttpClient::kMaxPostBody + 1, 'b');
    EXPECT_EQ(x.client.PostUrl(Url(x.server->port(), "/post").c_str(), big.data(), static_cast<int>(big.size())),
              -16);
}

TEST(HttpClient, SecureRequestThroughTls)
{
    ScratchDir dir;
    nettest::TestPki pki;
    std::string caFile = dir.write("ca.pem", pki.caPem());
    nettest::TlsServerOptions opts;
    opts.cert = pki.Issue("localhost", {"localhost"});
    std::string seen;
    std::mutex seenMutex;
    nettest::TlsTestServer server(opts, [&](SSL* ssl) {
        std::string req = nettest::TlsTestServer::ReadUntil(ssl, "\r\n\r\n");
        {
            std::lock_guard<std::mutex> lock(seenMutex);
            seen = req;
        }
        nettest::TlsTestServer::WriteAll(ssl, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret");
    });
    HttpRecorder rec(HttpRecorder::Policy::ContentLength);
    CHttpClient client(&rec);
    rec.client = &client;
    client.Connection().SetTrustStore(caFile, "");
    client.Connection().SetHandshakeBudget(400, 50);
    std::string url = "https://localhost:" + std::to_string(server.port()) + "/a?z=1&y=2";
    ASSERT_EQ(client.GetUrl(url.c_str()), 0);
    ASSERT_TRUE(rec.WaitEnd());
    EXPECT_EQ(rec.outcome(), "complete");
    EXPECT_EQ(rec.body(), "secret");
    EXPECT_EQ(rec.status(), 200);
    client.Close();
    std::lock_guard<std::mutex> lock(seenMutex);
    EXPECT_EQ(seen.rfind("GET /a?y=2&z=1 HTTP/1.0\r\n", 0), 0u) << seen;
    EXPECT_NE(seen.find("Host: localhost:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
}

TEST(HttpClient, HostHeaderLeavesOutDefaultPorts)
{
    // Only the request text is checked: the connection itself is refused.
    struct Case {
        const char* url;
        const char* host;
    } cases[] = {
        {"http://h:81/a", "Host: h:81\r\n"},
        {"http://h/a", "Host: h\r\n"},
        {"https://h/a", "Host: h\r\n"},
        {"https://h:80/a", "Host: h:80\r\n"},
    };
    for (const auto& c : cases) {
        struct Peek : CHttpClient {
            std::string Build(const char* url)
            {
                // GetUrl normalises and builds before connecting; build the
                // same way without a connection.
                std::strncpy(const_cast<char*>(GetUrlText()), url, kUrlSize - 1);
                std::vector<char> out(kBufferSize);
                int length = 0;
                GetRequestHeaders().Clear();
                BuildRequest(out.data(), &length);
                return std::string(out.data(), static_cast<size_t>(length));
            }
        } peek;
        std::string req = peek.Build(c.url);
        EXPECT_NE(req.find(c.host), std::string::npos) << c.url << "\n" << req;
    }
}

TEST(HttpClient, SecretsAreMaskedInOutput)
{
    ScratchDir board;
    ScopedEnv root("BOARD_ROOT", board.path());
    testing::internal::CaptureStdout();
    std::string request;
    {
        Exchange x(HttpScript{kSimple, {}, true});
        ASSERT_EQ(x.Get("/v3/track/play-address?apiKey=SECRETCODE-1234&sign=SIGNATUREabcdef1700000000"
                        "&snid=7&trackId=9&userId=3"),
                  0);
        request = x.server->lastRequest();
    }
    std::string out = testing::internal::GetCapturedStdout();
    // The request itself carries the values...
    EXPECT_NE(request.find("apiKey=SECRETCODE-1234"), std::string::npos);
    EXPECT_NE(request.find("sign=SIGNATUREabcdef1700000000"), std::string::npos);
    // ...but no printed or logged line does.
    EXPECT_EQ(out.find("SECRETCODE"), std::string::npos) << out;
    EXPECT_EQ(out.find("SIGNATURE"), std::string::npos) << out;
    EXPECT_NE(out.find("apiKey"), std::string::npos);
    std::string log = ScratchDir::read(LaunchLogPath());
    EXPECT_NE(log.find("request url"), std::string::npos);
    EXPECT_EQ(log.find("SECRETCODE"), std::string::npos) << log;
    EXPECT_EQ(log.find("SIGNATURE"), std::string::npos) << log;
}

// Proxy mode: the proxy (a scripted server) gets the whole address in the
// request line, the target in "X-Online-Host" and itself in "Host"; the
// address's own host is never contacted. Switched off, requests go direct.
TEST(HttpClient, ProxyModeSendsTheWholeAddressToTheProxy)
{
    Exchange x(HttpScript{kSimple, {}, true});
    EXPECT_FALSE(x.client.ProxyEnabled());
    x.client.SetProxy("127.0.0.1", x.server->port());
    ASSERT_TRUE(x.client.ProxyEnabled());
    // Port 9 on a documentation address: a direct connection would fail.
    ASSERT_EQ(x.client.GetUrl("http://192.0.2.1:9/p?b=2&a=1"), 0);
    ASSERT_TRUE(x.rec.WaitEnd());
    EXPECT_EQ(x.rec.outcome(), "complete");
    EXPECT_EQ(x.rec.body(), "hello");
    std::string expected = "GET http://192.0.2.1:9/p?a=1&b=2 HTTP/1.0\r\n"
                           "Accept: text/html\r\n"
                           "Connection: close\r\n"
                           "Host: 127.0.0.1:" + std::to_string(x.server->port()) + "\r\n"
                           "X-Online-Host: 192.0.2.1:9\r\n\r\n";
    EXPECT_EQ(x.server->lastRequest(), expected);

    x.client.Reset();
    EXPECT_EQ(x.client.ProxyPort(), 80) << "reset puts the proxy port back";
    EXPECT_TRUE(x.client.ProxyEnabled());
    x.client.SetProxy("", 0);
    EXPECT_FALSE(x.client.ProxyEnabled());
    EXPECT_EQ(x.client.ProxyPort(), 80);
}
