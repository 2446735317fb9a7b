#include "control/RemoteControl.h"

#include "ControlCommand.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const auto kWait = std::chrono::seconds(20);

// Records what the server hands its delegate; "bcast" commands are
// broadcast back with the request's flag, the way the controller's
// notifications are.
class RecordingDelegate : public IRemoteControlDelegate {
public:
    CRemoteControl* server = nullptr;

    void onCommand(CControlCommand* message) override
    {
        if (message->GetCmd() == "bcast") {
            CControlCommand note(message->GetFd());
            note.SetCmd("notify");
            note.SetInt("flag", message->GetInt("flag"));
            note.SetString("msg", message->GetString("msg"));
            server->Broadcast(&note);
        } else if (message->GetCmd() == "big") {
            std::unique_ptr<CControlCommand> reply(message->MakeReply());
            reply->SetString("text", std::string(static_cast<size_t>(message->GetInt("size")), 'y'));
            server->SendCommandResponse(reply.get());
        } else if (message->GetCmd() == "echo") {
            std::unique_ptr<CControlCommand> reply(message->MakeReply());
            reply->SetString("text", message->GetString("text"));
            server->SendCommandResponse(reply.get());
        }
        std::lock_guard<std::mutex> lock(m_);
        commands_.push_back(message->GetCmd());
        cv_.notify_all();
    }
    void onTimer(int64_t nowMs) override
    {
        std::lock_guard<std::mutex> lock(m_);
        timers_.push_back(nowMs);
        cv_.notify_all();
    }
    int onIdle() override { return 0; }
    void onClientClosed(int fd) override
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_.push_back(fd);
        cv_.notify_all();
    }

    bool waitCommands(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kWait, [&] { return commands_.size() >= n; });
    }
    bool waitTimers(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kWait, [&] { return timers_.size() >= n; });
    }
    bool waitClosed(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kWait, [&] { return closed_.size() >= n; });
    }
    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> lock(m_);
        return commands_;
    }
    std::vector<int64_t> timers()
    {
        std::lock_guard<std::mutex> lock(m_);
        return timers_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> commands_;
    std::vector<int64_t> timers_;
    std::vector<int> closed_;
};

// A blocking loopback peer that reads whole frames.
class Peer {
public:
    // receiveBuffer > 0 shrinks the socket's receive buffer (and so the
    // window the server may fill) before connecting.
    explicit Peer(int port, int receiveBuffer = 0)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        struct sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        struct timeval tv {1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    // A peer of the server's local stream socket at path.
    explicit Peer(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        struct timeval tv {1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    }
    ~Peer()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool connected() const { return connected_; }
    void sendRaw(const std::string& bytes) { ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }
    void sendCommand(const std::string& cmd, const std::string& extra = "")
    {
        sendRaw("--b--\n{\"cmd\":\"" + cmd + "\"" + extra + "}\n\n--0--\n");
    }
    // The next frame, or nullptr when none arrives within the bound (or the peer closed).
    std::unique_ptr<CControlCommand> readFrame(std::chrono::seconds bound = kWait)
    {
        auto deadline = std::chrono::steady_clock::now() + bound;
        size_t searched = 0;
        for (;;) {
            size_t end = pending_.find("--0--\n", searched);
            searched = pending_.size() > 5 ? pending_.size() - 5 : 0;
            if (end != std::string::npos) {
                std::string frame = pending_.substr(0, end + 6);
                pending_.erase(0, end + 6);
                std::unique_ptr<CControlCommand> msg(new CControlCommand());
                if (msg->Parse(frame) != 0)
                    return nullptr;
                return msg;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return nullptr;
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof(buf), 0);
            if (n == 0)
                return nullptr;
            if (n > 0)
                pending_.append(buf, static_cast<size_t>(n));
        }
    }
    // True once the server has closed this connection.
    bool waitEof()
    {
        auto deadline = std::chrono::steady_clock::now() + kWait;
        while (std::chrono::steady_clock::now() < deadline) {
            char buf[256];
            ssize_t n = recv(fd_, buf, sizeof(buf), 0);
            if (n == 0)
                return true;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return true;
        }
        return false;
    }
    void registerAs(const std::string& name)
    {
        sendCommand("register", ",\"clientType\":1,\"clientName\":\"" + name + "\"");
        auto reply = readFrame();
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->GetCmd(), "register");
        ASSERT_EQ(reply->GetInt("result"), 0);
    }
    void resetAndClose()
    {
        struct linger lg {1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
        close(fd_);
        fd_ = -1;
    }
    void closeNow()
    {
        close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string pending_;
};

class RemoteControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delegate.server = &server;
        server.setDelegate(&delegate);
        ASSERT_EQ(server.start(0), 0);
        ASSERT_GT(server.port(), 0);
    }
    void TearDown() override { server.stop(); }

    bool waitClients(size_t n)
    {
        auto deadline = std::chrono::steady_clock::now() + kWait;
        while (server.clientCount() != n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    CRemoteControl server;
    RecordingDelegate delegate;
};

} // namespace

TEST_F(RemoteControlTest, RegisterIsAnsweredAndUnregisterClosesTheRegisteredSocket)
{
    Peer a(server.port());
    ASSERT_TRUE(a.connected());
    a.registerAs("device_app");
    EXPECT_EQ(server.clientCount(), 1u);
    a.sendCommand("unregister");
    EXPECT_TRUE(a.waitEof());
    EXPECT_TRUE(waitClients(0));
    EXPECT_TRUE(delegate.commands().empty()); // the server answers these itself
}

TEST_F(RemoteControlTest, UnregisterFromAnUnregisteredClientIsAnsweredAndKeepsTheConnection)
{
    Peer a(server.port());
    a.sendCommand("unregister");
    auto reply = a.readFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetCmd(), "unregister");
    EXPECT_EQ(reply->GetInt("result"), 0);
    a.sendCommand("echo", ",\"text\":\"still here\"");
    reply = a.readFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetString("text"), "still here");
}

TEST_F(RemoteControlTest, BroadcastReachesRegisteredClientsAndFlagOneSkipsTheSender)
{
    Peer a(server.port()), b(server.port()), stranger(server.port());
    a.registerAs("a");
    b.registerAs("b");

    struct Case { int flag; bool senderGetsIt; };
    const Case cases[] = {{1, false}, {0, true}};
    for (const Case& c : cases) {
        std::string msg = "m" + std::to_string(c.flag);
        a.sendCommand("bcast", ",\"flag\":" + std::to_string(c.flag) + ",\"msg\":\"" + msg + "\"");
        auto atB = b.readFrame();
        ASSERT_TRUE(atB) << c.flag;
        EXPECT_EQ(atB->GetCmd(), "notify");
        EXPECT_EQ(atB->GetString("msg"), msg);
        if (c.senderGetsIt) {
            auto atA = a.readFrame();
            ASSERT_TRUE(atA);
            EXPECT_EQ(atA->GetString("msg"), msg);
        }
    }
    // The sender got only the flag-0 notification (read above), the stranger nothing:
    // a marker reply shows that nothing else was queued before it.
    a.sendCommand("echo", ",\"text\":\"marker\"");
    auto next = a.readFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetCmd(), "echo");
    stranger.sendCommand("echo", ",\"text\":\"marker\"");
    next = stranger.readFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetCmd(), "echo");
}

TEST_F(RemoteControlTest, ClientRegisteredTwiceHearsEveryBroadcastTwice)
{
    Peer a(server.port()), b(server.port());
    a.registerAs("a");
    a.registerAs("a again");
    b.sendCommand("bcast", ",\"flag\":0,\"msg\":\"x\"");
    for (int i = 0; i < 2; ++i) {
        auto note = a.readFrame();
        ASSERT_TRUE(note) << i;
        EXPECT_EQ(note->GetString("msg"), "x");
    }
    EXPECT_EQ(server.getClientName(-12345), "");
}

TEST_F(RemoteControlTest, ManyClientsConnectingAtOnceAreAllServed)
{
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 8; ++i)
        peers.emplace_back(new Peer(server.port()));
    for (auto& p : peers)
        p->sendCommand("register", ",\"clientName\":\"p\"");
    for (auto& p : peers) {
        auto reply = p->readFrame();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->GetCmd(), "register");
    }
    EXPECT_EQ(server.clientCount(), 8u);
}

TEST_F(RemoteControlTest, DataFollowedByCloseIsHandledThenTheClientIsClosed)
{
    {
        Peer a(server.port());
        a.registerAs("gone");
        a.sendCommand("last");
        a.closeNow();
    }
    ASSERT_TRUE(delegate.waitCommands(1));
    EXPECT_EQ(delegate.commands()[0], "last");
    EXPECT_TRUE(delegate.waitClosed(1));
    EXPECT_TRUE(waitClients(0));
}

TEST_F(RemoteControlTest, VanishedClientIsRemovedAndTheServerGoesOn)
{
    Peer a(server.port());
    a.registerAs("vanishing");
    a.resetAndClose();
    EXPECT_TRUE(delegate.waitClosed(1));
    EXPECT_TRUE(waitClients(0));
    Peer b(server.port());
    b.registerAs("next");
}

TEST_F(RemoteControlTest, MalformedInputIsDroppedAndTheConnectionStaysUsable)
{
    struct Case { const char* name; std::string bytes; };
    const Case cases[] = {
        {"no end marker", "--b--\n{\"cmd\":\"x\"}\n"},
        {"garbage", "hello there, this is not a frame"},
        {"broken json", "--b--\n{\"cmd\":\n--0--\n"},
        {"not an object", "--b--\n[1,2,3]\n--0--\n"},
    };
    Peer a(server.port());
    for (const Case& c : cases) {
        a.sendRaw(c.bytes);
        a.sendCommand("echo", std::string(",\"text\":\"") + c.name + "\"");
        // Either frame may arrive in the same read as the bad bytes and be
        // dropped with them; resend until answered.
        std::unique_ptr<CControlCommand> reply;
        for (int tries = 0; tries < 5 && !reply; ++tries) {
            reply = a.readFrame(std::chrono::seconds(1));
            if (!reply)
                a.sendCommand("echo", std::string(",\"text\":\"") + c.name + "\"");
        }
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->GetString("text"), c.name);
    }
}

TEST_F(RemoteControlTest, FramesInOneReadRunEachInOrder)
{
    Peer a(server.port());
    a.sendRaw("--b--\n{\"cmd\":\"first\"}\n--0--\n--b--\n{\"cmd\":\"second\"}\n--0--\n"
              "--b--\n{\"cmd\":\"third\"}\n--0--\n");
    ASSERT_TRUE(delegate.waitCommands(3));
    EXPECT_EQ(delegate.commands(), (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(RemoteControlTest, FloodIsBoundedAndTheServerStillAnswers)
{
    Peer flooder(server.port());
    std::string junk(3 * 1024 * 1024, 'x');
    flooder.sendRaw(junk);
    Peer other(server.port());
    other.registerAs("after the flood");
    flooder.sendCommand("echo", ",\"text\":\"ok\"");
    std::unique_ptr<CControlCommand> reply;
    for (int tries = 0; tries < 5 && !reply; ++tries) {
        reply = flooder.readFrame(std::chrono::seconds(2));
        if (!reply)
            flooder.sendCommand("echo", ",\"text\":\"ok\"");
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetString("text"), "ok");
}

TEST_F(RemoteControlTest, TimerFiresAtLeast500msApart)
{
    ASSERT_TRUE(delegate.waitTimers(3));
    std::vector<int64_t> t = delegate.timers();
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_GE(t[i] - t[i - 1], 500) << i;
}

TEST(RemoteControlLifecycle, StopIsSafeWithoutStartAfterAFailedStartAndTwice)
{
    CRemoteControl never;
    EXPECT_EQ(never.stop(), -1);

    CRemoteControl first;
    ASSERT_EQ(first.start(0), 0);
    CRemoteControl second;
    EXPECT_EQ(second.start(first.port()), -1); // port taken
    EXPECT_EQ(second.port(), 0);
    second.stop();
    second.stop();
    EXPECT_EQ(first.stop(), 0);
    EXPECT_EQ(first.stop(), -1);
}

TEST(RemoteControlLifecycle, StopRightAfterStartDoesNotHang)
{
    for (int i = 0; i < 20; ++i) {
        CRemoteControl server;
        ASSERT_EQ(server.start(0), 0);
        server.stop();
    }
}

TEST(RemoteControlSend, RepliesWithoutAPeerAreRefused)
{
    CRemoteControl server;
    EXPECT_EQ(server.SendCommandResponse(nullptr), -1);
    CControlCommand noPeer(0);
    noPeer.SetCmd("x");
    EXPECT_EQ(server.SendCommandResponse(&noPeer), -1);
    EXPECT_EQ(server.Broadcast(nullptr), -1);
    EXPECT_EQ(server.Broadcast(&noPeer), 0); // nobody registered
}

TEST_F(RemoteControlTest, ClosingAClientRegisteredTwiceDropsEveryRecordOfItsSocket)
{
    struct Case { const char* name; bool byUnregister; };
    const Case cases[] = {{"peer closes", false}, {"unregister", true}};
    for (const Case& c : cases) {
        {
            Peer a(server.port());
            a.registerAs("twice");
            a.registerAs("twice");
            ASSERT_EQ(server.clientCount(), 2u) << c.name;
            if (c.byUnregister) {
                a.sendCommand("unregister");
                EXPECT_TRUE(a.waitEof()) << c.name;
            } else {
                a.closeNow();
            }
        }
        EXPECT_TRUE(waitClients(0)) << c.name;

        // A new client, which may get the same socket number on the server,
        // hears a broadcast once: nothing of the old records is left.
        Peer b(server.port());
        b.registerAs("next");
        b.sendCommand("bcast", ",\"flag\":0,\"msg\":\"once\"");
        auto note = b.readFrame();
        ASSERT_TRUE(note) << c.name;
        EXPECT_EQ(note->GetString("msg"), "once");
        b.sendCommand("echo", ",\"text\":\"marker\"");
        auto next = b.readFrame();
        ASSERT_TRUE(next) << c.name;
        EXPECT_EQ(next->GetCmd(), "echo") << c.name;
        b.sendCommand("unregister");
        EXPECT_TRUE(b.waitEof());
        EXPECT_TRUE(waitClients(0)) << c.name;
    }
}

TEST_F(RemoteControlTest, AReplyLargerThanTheSocketBuffersArrivesWhole)
{
    // Far more than the socket buffers hold: the server's send calls take
    // the frame piece by piece, with waits while they are full; every piece
    // is written, in order, as long as the peer keeps reading.
    const int size = 4 * 1024 * 1024;
    Peer a(server.port(), 64 * 1024);
    a.sendCommand("big", ",\"size\":" + std::to_string(size));
    auto reply = a.readFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetCmd(), "big");
    EXPECT_EQ(reply->GetString("text"), std::string(size, 'y'));
    a.sendCommand("echo", ",\"text\":\"after\"");
    reply = a.readFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetString("text"), "after");
}

TEST_F(RemoteControlTest, AFrameSplitAcrossTwoArrivalsIsHandledOnce)
{
    // Whether the halves meet in one read depends on when the server reads;
    // either way the frame is one command.
    Peer a(server.port()), probe(server.port());
    const std::string frame = "--b--\n{\"cmd\":\"split\"}\n\n--0--\n";
    a.sendRaw(frame.substr(0, 10));
    probe.sendCommand("echo", ",\"text\":\"between\"");
    ASSERT_TRUE(probe.readFrame());
    a.sendRaw(frame.substr(10));
    a.sendCommand("echo", ",\"text\":\"after\"");
    std::unique_ptr<CControlCommand> reply;
    for (int tries = 0; tries < 5 && !reply; ++tries) {
        reply = a.readFrame(std::chrono::seconds(2));
        if (!reply)
            a.sendCommand("echo", ",\"text\":\"after\"");
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetString("text"), "after");
    std::vector<std::string> seen = delegate.commands();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "split"), 1);
}

// The local stream socket serves exactly as the TCP port does: replies,
// registration and broadcasts; stop removes the socket file, and a socket
// file left behind is replaced while anything else at the path refuses.
TEST(RemoteControlUnixSocket, ServesRegistersAndBroadcastsAndRemovesItsFile)
{
    ScratchDir dir;
    const std::string path = dir.file("Sonvera.sock");
    CRemoteControl server;
    RecordingDelegate delegate;
    delegate.server = &server;
    server.setDelegate(&delegate);
    ASSERT_EQ(server.startUnix(path), 0);
    EXPECT_EQ(server.port(), 0);
    EXPECT_EQ(server.socketPath(), path);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    Peer a(path), b(path);
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    a.registerAs("device_app");
    b.sendCommand("echo", ",\"text\":\"over the local socket\"");
    auto reply = b.readFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetString("text"), "over the local socket");
    b.sendCommand("bcast", ",\"flag\":0,\"msg\":\"hello\"");
    auto note = a.readFrame();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->GetCmd(), "notify");
    EXPECT_EQ(note->GetString("msg"), "hello");

    EXPECT_EQ(server.stop(), 0);
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(server.socketPath(), "");
}

TEST(RemoteControlUnixSocket, StaleSocketIsReplacedOtherFilesAndLongPathsRefuse)
{
    ScratchDir dir;
    const std::string path = dir.file("Sonvera.sock");
    {
        // A socket file an earlier run left behind (bound, never unlinked).
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        close(fd);
    }
    CRemoteControl server;
    ASSERT_EQ(server.startUnix(path), 0);
    Peer a(path);
    EXPECT_TRUE(a.connected());
    server.stop();

    const std::string plain = dir.write("notes.txt", "keep me");
    CRemoteControl refused;
    EXPECT_EQ(refused.startUnix(plain), -1);
    EXPECT_EQ(ScratchDir::read(plain), "keep me");
    EXPECT_EQ(refused.startUnix(dir.path() + "/" + std::string(300, 'x')), -1);
    EXPECT_EQ(refused.startUnix(dir.file("missing/Sonvera.sock")), -1);
    EXPECT_EQ(refused.stop(), -1);
    EXPECT_EQ(ScratchDir::read(plain), "keep me");
}

TEST(RemoteControlUnixSocket, DefaultPathLiesUnderTheBoardRoot)
{
    ScratchDir board;
    board.mkdirs("var/run");
    ScopedEnv root("BOARD_ROOT", board.path());
    CRemoteControl server;
    ASSERT_EQ(server.startUnix(), 0);
    EXPECT_EQ(server.socketPath(), board.file("var/run/Sonvera.sock"));
    Peer a(server.socketPath());
    ASSERT_TRUE(a.connected());
    a.registerAs("device_app");
    server.stop();
    EXPECT_FALSE(ScratchDir::exists(board.file("var/run/Sonvera.sock")));
}
