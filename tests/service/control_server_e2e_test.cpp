// The control connection of the real service under load: several frames in
// one write, many registered clients, bursts of connects and floods of
// garbage. Nothing here measures speed: every reply must come, status
// records must keep their spacing at each client, logs must stay bounded.
#include "AudioFixtures.h"
#include "ControlClient.h"
#include "KorvelStandIn.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool isStatus(const Json::Value& m)
{
    return ControlClient::isCmd("query")(m);
}

long long outputBytes(const ServiceHarness& service)
{
    return static_cast<long long>(service.output().size() + service.errors().size());
}

}  // namespace

TEST(ControlServerE2E, SeveralFramesInOneWriteAreEachAnsweredInOrder)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    ControlClient client;
    ASSERT_TRUE(client.connect(service.port()));

    ASSERT_TRUE(client.sendRaw(ControlClient::frame("getVolume") + ControlClient::frame("isMute") +
                               ControlClient::frame("setPlayMode", command({{"value", 2}}))));
    for (const char* cmd : {"getVolume", "isMute", "setPlayMode"}) {
        auto reply = client.waitForCmd(cmd);
        ASSERT_TRUE(reply) << cmd << "\n" << service.describe();
        EXPECT_EQ((*reply)["result"], 0) << cmd;
    }
    std::vector<std::string> order;
    for (const Json::Value& m : client.received())
        if (m["cmd"] != "notify" && m["cmd"] != "query")
            order.push_back(m["cmd"].asString());
    EXPECT_EQ(order, (std::vector<std::string>{"getVolume", "isMute", "setPlayMode"}));

    // A frame that reaches the service in two pieces is one command.
    const std::string frame = ControlClient::frame("getVolume");
    ASSERT_TRUE(client.sendRaw(frame.substr(0, 9)));
    ControlClient other;
    ASSERT_TRUE(other.connect(service.port()));
    ASSERT_TRUE(other.registerClient("between"));  // the service has read on meanwhile
    ASSERT_TRUE(client.sendRaw(frame.substr(9) + ControlClient::frame("isMute")));
    ASSERT_TRUE(client.waitForCmd("getVolume")) << service.describe();
    ASSERT_TRUE(client.waitForCmd("isMute")) << service.describe();
    EXPECT_EQ(client.count(ControlClient::isCmd("getVolume")), 2u);
    EXPECT_EQ(service.countOutput("format not well"), 0) << service.describe();
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

TEST(ControlServerE2E, FiftyRegisteredClientsEachGetTheirRepliesAndSpacedStatusRecords)
{
    const int kClients = 50;
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    std::vector<std::unique_ptr<ControlClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ControlClient>());
        ASSERT_TRUE(clients.back()->connect(service.port()));
        ASSERT_TRUE(clients.back()->enableArrivalStamps());
        ASSERT_TRUE(clients.back()->registerClient("client-" + std::to_string(i)))
            << i << "\n" << service.describe();
    }

    // Every client asks at once, ten times over; each reply must come while
    // the others' status records keep flowing. The bound is generous: a
    // server that paces all clients as one needs minutes for this.
    const auto roundsDeadline = Clock::now() + std::chrono::seconds(30);
    for (int round = 0; round < 10; ++round) {
        for (auto& c : clients)
            ASSERT_TRUE(c->send("getVolume"));
        for (int i = 0; i < kClients; ++i) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(roundsDeadline - Clock::now());
            ASSERT_TRUE(clients[i]->waitForCmd("getVolume", static_cast<int>(std::max<int64_t>(0, left.count()))))
                << "client " << i << " round " << round;
        }
    }

    // Each client's status records: read round the clients until every one
    // holds a few, then check their spacing where the kernel stamped them.
    const size_t kRecords = 4;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    for (bool done = false; !done && Clock::now() < deadline;) {
        std::vector<pollfd> fds;
        for (auto& c : clients)
            fds.push_back(pollfd {c->fd(), POLLIN, 0});
        poll(fds.data(), fds.size(), 100);
        done = true;
        for (auto& c : clients) {
            while (c->readArrived()) {
            }
            if (c->count(isStatus) < kRecords)
                done = false;
        }
    }
    size_t checked = 0;
    for (int i = 0; i < kClients; ++i) {
        const auto& frames = clients[i]->received();
        const auto& stamps = clients[i]->arrivalsUs();
        ASSERT_GE(clients[i]->count(isStatus), kRecords) << "client " << i;
        int64_t previous = -1;
        bool previousKnown = false;
        for (size_t k = 0; k < frames.size(); ++k) {
            if (!isStatus(frames[k]))
                continue;
            if (previousKnown && stamps[k] >= 0) {
                EXPECT_GE(stamps[k] - previous, 500000) << "client " << i << " record " << k;
                ++checked;
            }
            previous = stamps[k];
            previousKnown = stamps[k] >= 0;
        }
    }
    EXPECT_GT(checked, 0u) << "no status record pair could be timed";
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

TEST(ControlServerE2E, BurstOfConnectsIsQueuedWhileTheServiceIsBusyAndAllAreServed)
{
    // While the service cannot accept, the kernel holds what its listen
    // backlog allows; connects beyond it are dropped and wait for the
    // client's retry. Stop the service, connect a burst, and every connect
    // must complete.
    const int kBurst = 100;
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    ASSERT_TRUE(service.signal(SIGSTOP));
    struct Resume {
        ServiceHarness& s;
        ~Resume() { s.signal(SIGCONT); }
    } resume {service};

    std::vector<int> fds;
    for (int i = 0; i < kBurst; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(service.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
        fds.push_back(fd);
    }
    int completed = 0;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<bool> done(fds.size(), false);
    while (completed < kBurst && Clock::now() < deadline) {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (done[i])
                continue;
            pollfd p {fds[i], POLLOUT, 0};
            if (poll(&p, 1, 0) == 1) {
                int error = 0;
                socklen_t len = sizeof(error);
                getsockopt(fds[i], SOL_SOCKET, SO_ERROR, &error, &len);
                EXPECT_EQ(error, 0) << "connect " << i;
                done[i] = true;
                ++completed;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(completed, kBurst) << "connects the listen backlog held while the service was busy";

    ASSERT_TRUE(service.signal(SIGCONT));
    // Every connection of the burst is served once the service goes on.
    const std::string registerFrame =
        ControlClient::frame("register", command({{"clientType", 2}, {"clientName", "burst"}}));
    for (int fd : fds) {
        int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        ASSERT_EQ(send(fd, registerFrame.data(), registerFrame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(registerFrame.size()));
    }
    int answered = 0;
    for (int fd : fds) {
        std::string got;
        auto until = Clock::now() + std::chrono::seconds(20);
        while (got.find("\"register\"") == std::string::npos && Clock::now() < until) {
            pollfd p {fd, POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {
                char buf[4096];
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n <= 0)
                    break;
                got.append(buf, static_cast<size_t>(n));
            }
        }
        if (got.find("\"register\"") != std::string::npos)
            ++answered;
        close(fd);
    }
    EXPECT_EQ(answered, kBurst) << service.describe();
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

TEST(ControlServerE2E, TenMegabytesOfGarbageLeaveABoundedLog)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    long long before = outputBytes(service);

    // Text without markers, frames whose body is no JSON, and start markers
    // that never end: 10 MB in all.
    std::string chunk = "--b--\n{\"cmd\": " + std::string(100 * 1024, 'x') + "\n--0--\n";
    std::string flood;
    while (flood.size() < 4 * 1024 * 1024)
        flood += chunk;
    flood += std::string(3 * 1024 * 1024, 'g');
    std::string unterminated = "--b--" + std::string(3 * 1024 * 1024, 'u');
    flood += unterminated;

    ControlClient hostile;
    ASSERT_TRUE(hostile.connect(service.port()));
    ASSERT_TRUE(hostile.sendRaw(flood)) << service.describe();
    // The service has read it all once it answers on the same connection.
    ASSERT_TRUE(hostile.sendRaw("\n--0--\n"));
    std::optional<Json::Value> reply;
    for (int tries = 0; tries < 20 && !reply; ++tries) {
        ASSERT_TRUE(hostile.send("getVolume"));
        reply = hostile.waitForCmd("getVolume", 2000);
    }
    ASSERT_TRUE(reply) << service.describe();

    long long grown = outputBytes(service) - before;
    EXPECT_LT(grown, 256 * 1024) << "the log echoes what peers send";
    EXPECT_GT(service.countOutput("parse json data  fails"), 0);
    EXPECT_GT(service.countOutput("format not well"), 0);

    ControlClient after;
    ASSERT_TRUE(after.connect(service.port()));
    EXPECT_TRUE(after.registerClient("after-garbage")) << service.describe();
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

TEST(ControlServerE2E, ClientsThatNeverReadHoldUpNobodyAndLeaveABoundedLog)
{
    // A track with a 900 KB title puts that title in every status record.
    // Three registered clients never read: their sockets fill and stay full.
    // A fourth keeps its replies and its status records, and the log does
    // not echo the frames given up.
    const size_t kTitle = 900 * 1024;
    ScratchDir media;
    const std::string wav = media.file("long.wav");
    fixtures::writeWav(wav, fixtures::pcm(44100, 2, 16, 44100 * 180)); // outlasts the test
    ServiceHarness service;
    ASSERT_TRUE(InstallKorvel(service.boardRoot()));
    service.setEnv("KORVEL_SPEED", "1");
    service.setEnv("KORVEL_CAPTURE", "0");
    ASSERT_TRUE(service.start()) << service.describe();

    std::vector<int> stalled;
    for (int i = 0; i < 3; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(service.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        const std::string reg = ControlClient::frame("register", command({{"clientType", 1}, {"clientName", "deaf"}}));
        ASSERT_EQ(send(fd, reg.data(), reg.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reg.size()));
        stalled.push_back(fd);
    }
    ControlClient listener;
    ASSERT_TRUE(listener.connect(service.port()));
    ASSERT_TRUE(listener.registerClient("listener"));
    ASSERT_TRUE(listener.send("play", command({{"type", 1}, {"file", wav}, {"start", 0}, {"end", -1},
                                               {"title", std::string(kTitle, 't')},
                                               {"client-name", "listener"}})));
    ASSERT_TRUE(listener.waitForCmd("play")) << service.describe();
    ASSERT_TRUE(listener.waitForNotify("playing")) << service.describe();
    long long before = outputBytes(service);

    // Replies keep coming while the big records pile up at the others.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(listener.send("getVolume"));
        ASSERT_TRUE(listener.waitForCmd("getVolume")) << "round " << i << "\n" << service.describe();
    }
    // The service says when a socket is full; once the three are, more big
    // records reach the listener while frames to the others are held back.
    ASSERT_TRUE(service.waitForOutputCount("send msg fails,retry agin", 3, 60000)) << service.describe();
    auto big = [&](const Json::Value& m) { return isStatus(m) && m["title"].asString().size() == kTitle; };
    const size_t seen = listener.count(big);
    ASSERT_TRUE(listener.waitFor([&](const Json::Value&) { return listener.count(big) >= seen + 3; }, 60000))
        << service.describe();
    EXPECT_LT(outputBytes(service) - before, 256 * 1024) << "the log echoes the frames given up";
    for (int fd : stalled)
        close(fd);
    EXPECT_EQ(service.stop(), 0) << service.describe();
}
