#include "LoopbackServer.h"
#include "ScratchBoard.h"
#include "ScratchDir.h"
#include "TcpRecorder.h"
#include "TlsTestServer.h"
#include "net/TcpClientWithSSL.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>

using nettest::TcpRecorder;
using nettest::TestCert;
using nettest::TestPki;
using nettest::TlsServerOptions;
using nettest::TlsTestServer;
using nettest::WaitUntil;

namespace {

// The clients write the launch log as they go.
const auto* const kBoard = ScratchBoard::ForAllTests();

// Answers "ping\n" with "pong:<what it got>" and waits for the close.
void PingPong(SSL* ssl)
{
    std::string got = TlsTestServer::ReadUntil(ssl, "\n");
    TlsTestServer::WriteAll(ssl, "pong:" + got);
    TlsTestServer::ReadUntil(ssl, "never", 20000);
}

struct Fixture {
    ScratchDir dir;
    TestPki pki;
    std::string caFile;
    Fixture() { caFile = dir.write("ca.pem", pki.caPem()); }
};

// Generous budget for handshakes that should succeed: a loaded machine
// must not turn a good server into a failure.
void Generous(CTcpClientWithSSL& client) { client.SetHandshakeBudget(400, 50); }

} // namespace

TEST(TlsClient, HandshakeOutcomes)
{
    Fixture f;
    struct Case {
        const char* name;
        TestCert cert;
        const char* host;
        int minVersion, maxVersion;
        bool succeeds;
    } cases[] = {
        {"good certificate", f.pki.Issue("localhost", {"localhost"}), "localhost", 0, 0, true},
        {"good certificate by address", f.pki.Issue("loopback", {"localhost"}, {"127.0.0.1"}), "127.0.0.1", 0, 0, true},
        {"TLS 1.2 server", f.pki.Issue("localhost", {"localhost"}), "localhost", TLS1_2_VERSION, TLS1_2_VERSION, true},
        {"self-signed", TestPki::SelfSigned("localhost", {"localhost"}), "localhost", 0, 0, false},
        {"wrong host", f.pki.Issue("other.test", {"other.test"}), "localhost", 0, 0, false},
        {"name only, asked by address", f.pki.Issue("localhost", {"localhost"}), "127.0.0.1", 0, 0, false},
        {"TLS 1.0 only", f.pki.Issue("localhost", {"localhost"}), "localhost", TLS1_VERSION, TLS1_VERSION, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServerOptions opts;
        opts.cert = c.cert;
        opts.minVersion = c.minVersion;
        opts.maxVersion = c.maxVersion;
        TlsTestServer server(opts, PingPong);
        CTcpClientWithSSL client;
        Generous(client);
        client.SetTrustStore(f.caFile, "");
        TcpRecorder rec;
        client.SetObserver(&rec);
        client.SetOption(1);
        ASSERT_EQ(client.Connect(c.host, server.port()), 0);
        ASSERT_TRUE(rec.WaitAnyEvent());
        if (c.succeeds) {
            EXPECT_EQ(rec.events().at(0), "connected:0");
            EXPECT_TRUE(client.HandshakeDone());
            EXPECT_EQ(client.WriteAll("ping\n", 5), 5);
            EXPECT_TRUE(rec.WaitData(10));
            EXPECT_EQ(rec.data(), "pong:ping\n");
            if (std::string(c.host) == "localhost") {
                EXPECT_EQ(server.lastServerName(), "localhost");
            }
        } else {
            EXPECT_TRUE(WaitUntil([&] { return !client.IsRunning(); }));
            auto events = rec.events();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], "error:-11");
            EXPECT_FALSE(client.HandshakeDone());
            EXPECT_EQ(server.handshakes(), 0);
        }
        client.Close();
    }
}

TEST(TlsClient, StalledHandshakeGivesUp)
{
    Fixture f;
    TlsServerOptions opts;
    opts.cert = f.pki.Issue("localhost", {"localhost"});
    opts.stallHandshake = true;
    TlsTestServer server(opts, nullptr);
    CTcpClientWithSSL client; // default budget: 32 rounds of 50 ms
    client.SetTrustStore(f.caFile, "");
    TcpRecorder rec;
    client.SetObserver(&rec);
    client.SetOption(1);
    ASSERT_EQ(client.Connect("localhost", server.port()), 0);
    ASSERT_TRUE(rec.WaitAnyEvent());
    auto events = rec.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "error:-11");
    client.Close();
}

TEST(TlsClient, CloseDuringStalledHandshakeIsQuiet)
{
    Fixture f;
    TlsServerOptions opts;
    opts.cert = f.pki.Issue("localhost", {"localhost"});
    opts.stallHandshake = true;
    TlsTestServer server(opts, nullptr);
    CTcpClientWithSSL client;
    client.SetHandshakeBudget(100000, 50);
    client.SetTrustStore(f.caFile, "");
    TcpRecorder rec;
    client.SetObserver(&rec);
    client.SetOption(1);
    ASSERT_EQ(client.Connect("localhost", server.port()), 0);
    ASSERT_TRUE(WaitUntil([&] { return client.State() == 2; }));
    client.Close();
    EXPECT_FALSE(client.IsRunning());
    EXPECT_TRUE(rec.events().empty());
}

TEST(TlsClient, LargeReplyArrivesWhileConnectionStaysOpen)
{
    // 40000 bytes in TLS records larger than one read: the client must
    // drain what the TLS layer holds even when the socket shows nothing.
    Fixture f;
    std::string payload(40000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('A' + i % 23);
    TlsServerOptions opts;
    opts.cert = f.pki.Issue("localhost", {"localhost"});
    TlsTestServer server(opts, [&](SSL* ssl) {
        TlsTestServer::ReadUntil(ssl, "\n");
        TlsTestServer::WriteAll(ssl, payload);
        TlsTestServer::ReadUntil(ssl, "never", 20000);
    });
    CTcpClientWithSSL client;
    Generous(client);
    client.SetTrustStore(f.caFile, "");
    TcpRecorder rec;
    std::atomic<bool> sent{false};
    rec.SetFeed([&]() -> int {
        if (sent.exchange(true))
            return 0;
        return client.Write("go\n", 3);
    });
    client.SetObserver(&rec);
    client.SetOption(1);
    ASSERT_EQ(client.Connect("localhost", server.port()), 0);
    ASSERT_TRUE(rec.WaitData(payload.size()));
    EXPECT_TRUE(rec.data() == payload);
    EXPECT_LE(rec.maxPiece(), 1023);
    client.Close();
}

TEST(TlsClient, WithoutFlagBehavesAsPlainTcp)
{
    nettest::TcpTestServer server([](int fd) {
        std::string got = nettest::RecvUntil(fd, "\n");
        nettest::SendAll(fd, "plain:" + got);
        nettest::WaitPeerClosed(fd);
    });
    CTcpClientWithSSL client;
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0);
    ASSERT_TRUE(rec.WaitEvent("connected:0"));
    EXPECT_EQ(client.WriteAll("hi\n", 3), 3);
    ASSERT_TRUE(rec.WaitData(9));
    EXPECT_EQ(rec.data(), "plain:hi\n");
    EXPECT_FALSE(client.HandshakeDone());
    client.Close();

    nettest::ClosedPort closed;
    TcpRecorder rec2;
    client.Reset();
    client.SetObserver(&rec2);
    ASSERT_EQ(client.Connect("127.0.0.1", closed.port()), 0);
    ASSERT_TRUE(rec2.WaitAnyEvent());
    EXPECT_EQ(rec2.events().at(0), "error:-7");
    client.Close();
}

TEST(TlsClient, ResetAllowsASecondSecureRequest)
{
    Fixture f;
    TlsServerOptions opts;
    opts.cert = f.pki.Issue("localhost", {"localhost"});
    TlsTestServer server(opts, PingPong);
    CTcpClientWithSSL client;
    Generous(client);
    client.SetTrustStore(f.caFile, "");
    int fds0 = nettest::CountOpenFds();
    for (int i = 0; i < 3; ++i) {
        TcpRecorder rec;
        client.SetObserver(&rec);
        client.SetOption(1);
        ASSERT_EQ(client.Connect("localhost", server.port()), 0) << i;
        ASSERT_TRUE(rec.WaitEvent("connected:0")) << i;
        EXPECT_EQ(client.WriteAll("ping\n", 5), 5);
        ASSERT_TRUE(rec.WaitData(10)) << i;
        EXPECT_EQ(rec.data(), "pong:ping\n");
        client.Reset(); // the worker is gone before its observer
    }
    EXPECT_EQ(client.Socket(), -1);
    EXPECT_TRUE(WaitUntil([&] { return nettest::CountOpenFds() <= fds0; }));
    EXPECT_EQ(server.handshakes(), 3);
}

TEST(TlsClient, DefaultTrustStoreIsASetting)
{
    Fixture f;
    TlsServerOptions opts;
    opts.cert = f.pki.Issue("localhost", {"localhost"});
    TlsTestServer server(opts, PingPong);
    CTcpClientWithSSL::SetDefaultTrustStore(f.caFile, "");
    CTcpClientWithSSL client;
    CTcpClientWithSSL::SetDefaultTrustStore("", "");
    Generous(client);
    TcpRecorder rec;
    client.SetObserver(&rec);
    client.SetOption(1);
    ASSERT_EQ(client.Connect("localhost", server.port()), 0);
    ASSERT_TRUE(rec.WaitAnyEvent());
    EXPECT_EQ(rec.events().at(0), "connected:0");
    client.Close();

    // The system's store does not know the test authority.
    CTcpClientWithSSL strict;
    Generous(strict);
    TcpRecorder rec2;
    strict.SetObserver(&rec2);
    strict.SetOption(1);
    ASSERT_EQ(strict.Connect("localhost", server.port()), 0);
    ASSERT_TRUE(rec2.WaitAnyEvent());
    EXPECT_EQ(rec2.events().at(0), "error:-11");
    strict.Close();
}
