#include "LoopbackServer.h"
#include "TcpClient.h"
#include "TcpRecorder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using nettest::TcpRecorder;
using nettest::TcpTestServer;
using nettest::WaitUntil;

namespace {

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

TcpTimingProfile QuickTimeout(int connectTimeoutMs)
{
    TcpTimingProfile t = TcpTimingProfile::Service();
    t.connectTimeoutMs = connectTimeoutMs;
    return t;
}

} // namespace

TEST(TcpClient, ProfilesCarryBothProgramsTimings)
{
    TcpTimingProfile s = TcpTimingProfile::Service();
    EXPECT_EQ(s.socketTimeoutSec, 5);
    EXPECT_EQ(s.connectTimeoutMs, 4000);
    EXPECT_EQ(s.selectWaitMs, 10);
    EXPECT_EQ(s.passSleepMs, 10);
    EXPECT_EQ(s.startDelayMs, 0);
    EXPECT_EQ(s.idleWaitMs, 0);
    TcpTimingProfile f = TcpTimingProfile::FrontPanel();
    EXPECT_EQ(f.socketTimeoutSec, 15);
    EXPECT_EQ(f.connectTimeoutMs, 14000);
    EXPECT_EQ(f.selectWaitMs, 1);
    EXPECT_EQ(f.passSleepMs, 1);
    EXPECT_EQ(f.startDelayMs, 50);
    EXPECT_EQ(f.idleWaitMs, 20);
}

TEST(TcpClient, ConnectRejectsBadArguments)
{
    struct Case {
        const char* host;
        uint16_t port;
        int expected;
    } cases[] = {
        {"127.0.0.1", 0, -3},
        {"127.0.0.1", 65535, -3},
        {nullptr, 80, -3},
    };
    for (const auto& c : cases) {
        CTcpClient client;
        TcpRecorder rec;
        client.SetObserver(&rec);
        EXPECT_EQ(client.Connect(c.host, c.port), c.expected) << (c.host ? c.host : "null") << ":" << c.port;
        EXPECT_EQ(client.Socket(), -1);
        EXPECT_TRUE(rec.events().empty());
    }
}

TEST(TcpClient, SecondConnectWhileSocketOpenIsRefused)
{
    nettest::FullBacklogListener listener;
    ASSERT_TRUE(listener.ready());
    CTcpClient client(QuickTimeout(20000));
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port()), 0);
    EXPECT_EQ(client.Connect("127.0.0.1", listener.port()), -22);
    client.Close();
    EXPECT_TRUE(rec.events().empty());
}

TEST(TcpClient, RefusedConnectionReportsException)
{
    nettest::ClosedPort closed;
    CTcpClient client;
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", closed.port()), 0);
    ASSERT_TRUE(rec.WaitAnyEvent());
    ASSERT_TRUE(WaitUntil([&] { return !client.IsRunning(); }));
    client.Reset();
    auto events = rec.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "error:-7");
}

TEST(TcpClient, ConnectTimeOutReportedOnce)
{
    nettest::FullBacklogListener listener;
    ASSERT_TRUE(listener.ready());
    CTcpClient client(QuickTimeout(500));
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port()), 0);
    ASSERT_TRUE(rec.WaitEvent("error:-5"));
    ASSERT_TRUE(WaitUntil([&] { return !client.IsRunning(); }));
    client.Close();
    auto events = rec.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "error:-5");
}

TEST(TcpClient, CloseDuringConnectEndsQuietly)
{
    nettest::FullBacklogListener listener;
    ASSERT_TRUE(listener.ready());
    CTcpClient client(QuickTimeout(60000));
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", listener.port()), 0);
    ASSERT_TRUE(WaitUntil([&] { return client.State() == 1; }));
    client.Close();
    EXPECT_FALSE(client.IsRunning());
    EXPECT_EQ(client.Socket(), -1);
    EXPECT_TRUE(rec.events().empty());
    // Connectable again after a reset.
    client.Reset();
    EXPECT_EQ(client.State(), -1);
}

TEST(TcpClient, PeerCloseMidStreamDeliversDataThenClosed)
{
    TcpTestServer server([](int fd) {
        nettest::SendAll(fd, "hello, then gone");
        shutdown(fd, SHUT_WR);
        nettest::WaitPeerClosed(fd, 20000);
    });
    CTcpClient client;
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0);
    ASSERT_TRUE(rec.WaitEvent("closed"));
    ASSERT_TRUE(WaitUntil([&] { return !client.IsRunning(); }));
    EXPECT_EQ(rec.data(), "hello, then gone");
    EXPECT_EQ(client.Connected(), -1);
    EXPECT_EQ(client.IsClosed(), 1);
    auto events = rec.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "connected:0");
    EXPECT_EQ(events[1], "closed");
    client.Reset();
}

TEST(TcpClient, MoreThanOneReadArrivesInTerminatedPieces)
{
    const std::string payload = Pattern(10000);
    TcpTestServer server([&](int fd) {
        nettest::SendAll(fd, payload);
        shutdown(fd, SHUT_WR);
        nettest::WaitPeerClosed(fd, 20000);
    });
    CTcpClient client;
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("localhost", server.port()), 0);
    ASSERT_TRUE(rec.WaitEvent("closed"));
    EXPECT_EQ(rec.data(), payload);
    EXPECT_GE(rec.pieces(), 10);
    EXPECT_LE(rec.maxPiece(), 1023);
    EXPECT_FALSE(rec.unterminated());
    client.Close();
}

TEST(TcpClient, GreetingRightAfterAcceptIsNotMistakenForRefusal)
{
    TcpTestServer server([](int fd) {
        nettest::SendAll(fd, "banner\n");
        nettest::WaitPeerClosed(fd, 20000);
    });
    for (int i = 0; i < 5; ++i) {
        CTcpClient client;
        TcpRecorder rec;
        client.SetObserver(&rec);
        ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0);
        ASSERT_TRUE(rec.WaitData(7));
        EXPECT_EQ(rec.data(), "banner\n");
        EXPECT_EQ(rec.events().at(0), "connected:0");
        client.Close();
    }
}

TEST(TcpClient, WriteRefusesOversizeAndOverlappingRequests)
{
    CTcpClient client;
    std::string big(262145, 'x');
    EXPECT_EQ(client.Write(big.data(), 262145), 0);
    EXPECT_EQ(client.Write(big.data(), 262144), 262144);
    EXPECT_EQ(client.Write("y", 1), 0);
}

namespace {

// Counts the bytes the socket took.
class SentCounter : public CTcpClient {
public:
    std::atomic<long> sent{0};

protected:
    int Send(const char* data, int length) override
    {
        int n = CTcpClient::Send(data, length);
        if (n > 0)
            sent += n;
        return n;
    }
};

} // namespace

TEST(TcpClient, SlowReaderGetsEveryByteThroughPartialSends)
{
    const std::string payload = Pattern(64 * 1024);
    std::string received;
    long sentBeforeReading = -1;
    SentCounter client;
    TcpTestServer server([&](int fd) {
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        // Read nothing until the client's socket buffers are full and its
        // sends stall, then drain everything.
        long last = -1;
        int still = 0;
        WaitUntil([&] {
            long now = client.sent.load();
            still = (now > 0 && now == last) ? still + 1 : 0;
            last = now;
            return still >= 10;
        }, 30000);
        sentBeforeReading = client.sent.load();
        received = nettest::RecvBytes(fd, payload.size(), 30000);
        nettest::SendAll(fd, "ok");
        nettest::WaitPeerClosed(fd, 20000);
    });
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0);
    ASSERT_TRUE(rec.WaitEvent("connected:0"));
    int small = 4096;
    setsockopt(client.Socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    ASSERT_EQ(client.Write(payload.data(), static_cast<int>(payload.size())),
              static_cast<int>(payload.size()));
    EXPECT_EQ(client.Write("more", 4), 0); // still being sent
    ASSERT_TRUE(rec.WaitData(2, 60000));
    EXPECT_EQ(rec.data(), "ok");
    client.Close();
    EXPECT_GT(sentBeforeReading, 0);
    EXPECT_LT(sentBeforeReading, static_cast<long>(payload.size())) << sentBeforeReading;
    EXPECT_TRUE(received == payload) << "received " << received.size() << " bytes";
    for (auto& e : rec.events())
        EXPECT_EQ(e.find("error"), std::string::npos) << e;
}

TEST(TcpClient, ObserverFeedsRequestThroughSendReady)
{
    const std::string payload = Pattern(5000);
    std::string received;
    TcpTestServer server([&](int fd) {
        received = nettest::RecvBytes(fd, payload.size(), 20000);
        nettest::SendAll(fd, "done");
        nettest::WaitPeerClosed(fd, 20000);
    });
    CTcpClient client;
    TcpRecorder rec;
    size_t fed = 0;
    rec.SetFeed([&]() -> int {
        if (fed >= payload.size())
            return 0;
        int piece = static_cast<int>(std::min<size_t>(700, payload.size() - fed));
        int n = client.Write(payload.data() + fed, piece);
        fed += static_cast<size_t>(n);
        return n;
    });
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0);
    ASSERT_TRUE(rec.WaitData(4));
    EXPECT_EQ(rec.data(), "done");
    client.Close();
    EXPECT_EQ(received, payload);
    EXPECT_EQ(client.State(), 3);
}

namespace {

// Replays scripted send results to test WriteAll's retries.
class ScriptedSendClient : public CTcpClient {
public:
    std::vector<int> script;
    std::vector<int> lengths;
    size_t calls = 0;

protected:
    int Send(const char*, int length) override
    {
        lengths.push_back(length);
        int r = calls < script.size() ? script[calls] : -1;
        ++calls;
        if (r > length)
            r = length;
        return r;
    }
};

} // namespace

TEST(TcpClient, WriteAllRetriesWhatIsLeft)
{
    struct Case {
        std::vector<int> script;
        int length;
        int expected;
        std::vector<int> lengths;
    } cases[] = {
        {{100}, 100, 100, {100}},
        {{40, 60}, 100, 100, {100, 60}},
        {{-1, 100}, 100, 100, {100, 100}},
        {{-1, -1, -1, -1}, 100, 0, {100, 100, 100, 100}},
        {{10, 10, 10, 10, 10}, 100, 40, {100, 90, 80, 70}},
        {{CTcpClient::kWouldBlock, 30, 70}, 100, 100, {100, 100, 70}},
    };
    std::string data(100, 'z');
    for (const auto& c : cases) {
        ScriptedSendClient client;
        client.script = c.script;
        EXPECT_EQ(client.WriteAll(data.data(), c.length), c.expected);
        EXPECT_EQ(client.lengths, c.lengths);
    }
}

TEST(TcpClient, CloseFromInsideCallbackThenOwnerJoins)
{
    TcpTestServer server([](int fd) {
        nettest::SendAll(fd, "x");
        nettest::WaitPeerClosed(fd, 20000);
    });
    struct Closer : TcpRecorder {
        CTcpClient* client = nullptr;
        void OnDataReceived(const char* d, int n) override
        {
            TcpRecorder::OnDataReceived(d, n);
            client->Close();
        }
    } rec;
    CTcpClient client;
    rec.client = &client;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0);
    ASSERT_TRUE(rec.WaitData(1));
    ASSERT_TRUE(WaitUntil([&] { return !client.IsRunning(); }));
    EXPECT_EQ(client.Socket(), -1);
    client.Reset();
    EXPECT_EQ(rec.events().size(), 1u); // connected only
}

TEST(TcpClient, DescriptorZeroIsAValidSocket)
{
    TcpTestServer server([](int fd) {
        std::string got = nettest::RecvBytes(fd, 4, 20000);
        nettest::SendAll(fd, got);
        nettest::WaitPeerClosed(fd, 20000);
    });
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    CTcpClient client;
    TcpRecorder rec;
    client.SetObserver(&rec);
    int rc = client.Connect("127.0.0.1", server.port());
    int fd = client.Socket();
    bool connected = rc == 0 && rec.WaitEvent("connected:0");
    int written = connected ? client.Write("ping", 4) : 0;
    bool echoed = connected && rec.WaitData(4);
    client.Close();
    bool zeroClosed = fcntl(0, F_GETFD) == -1;
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(fd, 0);
    EXPECT_TRUE(connected);
    EXPECT_EQ(written, 4);
    EXPECT_TRUE(echoed);
    EXPECT_EQ(rec.data(), "ping");
    EXPECT_TRUE(zeroClosed);
}

namespace {
// Answers the first three bytes with themselves and "!", then waits for the
// client to close.
void EchoThreeWithBang(int fd)
{
    std::string got = nettest::RecvBytes(fd, 3, 20000);
    nettest::SendAll(fd, got + "!");
    nettest::WaitPeerClosed(fd, 20000);
}
} // namespace

TEST(TcpClient, FrontPanelProfileTalksToo)
{
    TcpTestServer server(EchoThreeWithBang);
    CTcpClient client(TcpTimingProfile::FrontPanel());
    TcpRecorder rec;
    client.SetObserver(&rec);
    client.SetOption(1);
    EXPECT_EQ(client.GetOption(), 1);
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0);
    ASSERT_TRUE(rec.WaitEvent("connected:0"));
    EXPECT_EQ(client.IsClosed(), 0);
    EXPECT_EQ(client.WriteAll("abc", 3), 3);
    ASSERT_TRUE(rec.WaitData(4));
    EXPECT_EQ(rec.data(), "abc!");
    client.Close();
}

// A quiet front-panel connection waits for input alone: its observer is not
// asked again and again while nothing happens, and still gets what arrives;
// bytes handed to Write from another thread meanwhile still leave.
TEST(TcpClient, QuietFrontPanelConnectionDoesNotSpin)
{
    TcpTestServer server(EchoThreeWithBang);
    CTcpClient client(TcpTimingProfile::FrontPanel());
    TcpRecorder rec;
    client.SetObserver(&rec);
    ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0);
    ASSERT_TRUE(rec.WaitEvent("connected:0"));
    for (int i = 0; i < 2000 && rec.sendReady() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(rec.sendReady(), 1);
    const int asked = rec.sendReady();
    // Passes every 1-2 ms would ask it about a hundred times here.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(rec.sendReady() - asked, 2);
    EXPECT_EQ(client.Write("xyz", 3), 3);
    ASSERT_TRUE(rec.WaitData(4));
    EXPECT_EQ(rec.data(), "xyz!");
    client.Close();
}

TEST(TcpClient, HundredCyclesKeepThreadsAndDescriptorsSteady)
{
    std::atomic<int> mode{0};
    TcpTestServer server([&](int fd) {
        if (mode.load() % 2 == 1) {
            // The peer closes first: the client's worker ends by itself.
            shutdown(fd, SHUT_RDWR);
            return;
        }
        nettest::WaitPeerClosed(fd, 20000);
    });
    nettest::ClosedPort closed;
    auto cycle = [&](int i) {
        CTcpClient client;
        TcpRecorder rec;
        client.SetObserver(&rec);
        mode = i;
        bool refused = i % 5 == 4;
        ASSERT_EQ(client.Connect("127.0.0.1", refused ? closed.port() : server.port()), 0);
        ASSERT_TRUE(rec.WaitAnyEvent()) << "cycle " << i;
        if (refused || i % 2 == 1) {
            ASSERT_TRUE(WaitUntil([&] { return !client.IsRunning(); })) << "cycle " << i;
            // Reconnect on the same object after the worker ended by itself.
            client.Reset();
        }
        client.Close();
        client.Reset();
    };
    cycle(0); // warm-up: the server's accept thread and first allocations
    const int server0 = server.accepted();
    // Let the warm-up's handler finish before taking the baseline.
    int fds0 = -1, threads0 = -1;
    ASSERT_TRUE(WaitUntil([&] {
        int f = nettest::CountOpenFds(), t = nettest::CountThreads();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool same = f == nettest::CountOpenFds() && t == nettest::CountThreads();
        fds0 = f;
        threads0 = t;
        return same;
    }));
    for (int i = 1; i <= 100; ++i)
        cycle(i);
    EXPECT_GT(server.accepted(), server0);
    // Server handlers end once they see the client's close.
    EXPECT_TRUE(WaitUntil([&] { return nettest::CountThreads() <= threads0; }))
        << nettest::CountThreads() << " threads, baseline " << threads0;
    EXPECT_TRUE(WaitUntil([&] { return nettest::CountOpenFds() <= fds0; }))
        << nettest::CountOpenFds() << " descriptors, baseline " << fds0;
}

TEST(TcpClient, ReconnectOnSameObjectAfterPeerClose)
{
    TcpTestServer server([](int fd) {
        nettest::SendAll(fd, "bye");
        shutdown(fd, SHUT_RDWR);
    });
    CTcpClient client;
    TcpRecorder rec;
    client.SetObserver(&rec);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(client.Connect("127.0.0.1", server.port()), 0) << i;
        ASSERT_TRUE(WaitUntil([&] { return rec.events().size() >= static_cast<size_t>(2 * (i + 1)); })) << i;
        ASSERT_TRUE(WaitUntil([&] { return !client.IsRunning(); }));
        // No Close in between: the ended worker is joined by the next Connect.
    }
    client.Close();
    EXPECT_EQ(rec.data(), "byebyebye");
}

TEST(TcpClient, EmptyHostIsTheAnyAddressAndHighPortsAreAccepted)
{
    TcpTestServer server([](int fd) { nettest::WaitPeerClosed(fd, 20000); });
    {
        // 0.0.0.0 reaches the local host on Linux.
        CTcpClient client;
        TcpRecorder rec;
        client.SetObserver(&rec);
        ASSERT_EQ(client.Connect("", server.port()), 0);
        ASSERT_TRUE(rec.WaitAnyEvent());
        EXPECT_EQ(rec.events().at(0), "connected:0");
        client.Close();
    }
    {
        CTcpClient client;
        TcpRecorder rec;
        client.SetObserver(&rec);
        EXPECT_EQ(client.Connect("127.0.0.1", 65534), 0);
        ASSERT_TRUE(rec.WaitAnyEvent());
        client.Close();
    }
    {
        CTcpClient client;
        TcpRecorder rec;
        client.SetObserver(&rec);
        // Digits and dots but no address: nothing to connect to.
        ASSERT_EQ(client.Connect("999.1.1.1", 80), 0);
        ASSERT_TRUE(rec.WaitAnyEvent());
        EXPECT_EQ(rec.events().at(0), "error:-6");
        client.Close();
    }
}

// Both resolvers agree on names the machine knows without a network: the
// loopback name and dotted addresses; an unknown name under the reserved
// ".invalid" domain and a null name give 0.
TEST(TcpClientResolve, BothResolversGiveTheSameIPv4AddressOrZero)
{
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    struct Case {
        const char* host;
        uint32_t address;
    } cases[] = {
        {"localhost", loopback},
        {"127.0.0.1", loopback},
        {"192.0.2.7", htonl(0xC0000207)},
        {"no-such-host.invalid", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTcpClient::ResolveHost(c.host), c.address) << c.host;
        EXPECT_EQ(CTcpClient::ResolveHostByName(c.host), c.address) << c.host;
    }
    EXPECT_EQ(CTcpClient::ResolveHost(nullptr), 0u);
    EXPECT_EQ(CTcpClient::ResolveHostByName(nullptr), 0u);
}
