// The Sonvera binary end to end: single-instance check, SIGTERM, the control
// port, and survival of malformed and hostile clients.
#include "ControlClient.h"
#include "app/ServiceMain.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

const char* const kPidFile = "/var/run/Sonvera.pid";

// A running service and a client that registers successfully: the check that
// follows every hostile case.
void expectAnswersRegister(ServiceHarness& service, const std::string& name)
{
    ASSERT_TRUE(service.running()) << service.describe();
    ControlClient client;
    ASSERT_TRUE(client.connect(service.port())) << service.describe();
    EXPECT_TRUE(client.registerClient(name)) << service.describe();
}

// A listening socket on a free port of all interfaces, as the service would
// bind it; the port stays taken for the object's lifetime.
class PortBlocker {
public:
    PortBlocker()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof(addr);
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0
            && listen(fd_, 5) == 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~PortBlocker()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Closes with a reset instead of an orderly shutdown, as a peer that vanishes.
void resetConnection(ControlClient& client)
{
    linger hard {1, 0};
    setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    client.close();
}

}  // namespace

// ---- single instance -------------------------------------------------------

struct PidFileCase {
    const char* name;
    const char* content;
    const char* printedId;
};

void PrintTo(const PidFileCase& c, std::ostream* os) { *os << c.name; }

class PidFileTest : public ::testing::TestWithParam<PidFileCase> {};

TEST_P(PidFileTest, PresentPidFileRefusesTheStart)
{
    ServiceHarness service;
    const std::string pidFile = service.board().write("var/run/Sonvera.pid", GetParam().content);

    ASSERT_TRUE(service.launch());
    ASSERT_EQ(service.waitExit(), 0) << service.describe();

    const std::string out = service.output();
    EXPECT_NE(out.find("service is running:\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pid file:" + pidFile + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("service process id:") + GetParam().printedId + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("execute service fails,exit\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("start service ok"), std::string::npos) << out;
    EXPECT_EQ(out.find("service start ok"), std::string::npos) << "listened although refused:\n" << out;
    // The file is someone else's: a refused start leaves it alone.
    EXPECT_TRUE(ScratchDir::exists(pidFile));
    EXPECT_EQ(ScratchDir::read(pidFile), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Contents, PidFileTest,
    ::testing::Values(PidFileCase {"WithProcessId", "4242\n", "4242\n"},
                      PidFileCase {"Empty", "", ""},
                      PidFileCase {"WithoutLineEnd", "77", "77"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- start-up and SIGTERM --------------------------------------------------

TEST(ServiceMainTest, PrintsItsArgumentsAndStartsListening)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    const std::string out = service.output();
    EXPECT_NE(out.find(std::string("argv:") + SONVERA_BINARY + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("listen port:" + std::to_string(service.port()) + "\r\n"), std::string::npos) << out;
    EXPECT_EQ(service.countOutput("start service ok\r\n"), 1) << out;
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

TEST(ServiceMainTest, SigtermWhileIdleExitsCleanlyAndLeavesNothingBehind)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    EXPECT_TRUE(service.childProcesses().empty()) << "the service runs no outside programs";
    // The launcher writes the pid file after the start; the exit clean-up removes it.
    const std::string pidFile = service.board().write("var/run/Sonvera.pid", std::to_string(service.pid()) + "\n");

    EXPECT_EQ(service.stop(), 0) << service.describe();
    EXPECT_FALSE(ScratchDir::exists(pidFile));
    EXPECT_FALSE(service.running());
    EXPECT_NE(service.output().find("service thread exit"), std::string::npos) << service.describe();
    EXPECT_TRUE(service.errors().find("ERROR") == std::string::npos) << service.describe();
}

TEST(ServiceMainTest, SigtermWithoutPidFileCreatesNone)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    EXPECT_EQ(service.stop(), 0) << service.describe();
    EXPECT_FALSE(ScratchDir::exists(service.boardPath(kPidFile)));
}

TEST(ServiceMainTest, SecondSigtermDuringShutdownDoesNotDisturbIt)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    ControlClient client;  // a connected client: shutdown leaves it to the exit
    ASSERT_TRUE(client.connect(service.port()));
    ASSERT_TRUE(client.registerClient());
    ASSERT_TRUE(service.signal(SIGTERM));
    service.signal(SIGTERM);  // may find it ended already
    EXPECT_EQ(service.waitExit(), 0) << service.describe();
    EXPECT_TRUE(client.waitClosed()) << "the socket ends with the process";
}

TEST(ServiceMainTest, PortAlreadyTakenKeepsRunningWithoutControlConnection)
{
    PortBlocker blocker;
    ASSERT_GT(blocker.port(), 0);
    ServiceHarness service;
    service.setPort(blocker.port());
    ASSERT_TRUE(service.launch());
    ASSERT_TRUE(service.waitForOutput("start service ok\r\n")) << service.describe();

    const std::string out = service.output();
    EXPECT_NE(out.find("listen socket bind fails\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("create service socket fails\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("service start ok"), std::string::npos) << out;
    EXPECT_TRUE(service.running()) << service.describe();

    // Stopping a server whose start failed: no thread to join, nothing to close.
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

// ---- control connection ----------------------------------------------------

TEST(ServiceMainTest, AnswersRegisterAndUnregister)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();

    ControlClient client;
    ASSERT_TRUE(client.connect(service.port()));
    ASSERT_TRUE(client.send("register", command({{"clientType", 1}, {"clientName", "device_app"}})));
    auto reply = client.waitForCmd("register");
    ASSERT_TRUE(reply) << service.describe();
    Json::Value expected(Json::objectValue);
    expected["cmd"] = "register";
    expected["result"] = 0;
    EXPECT_EQ(*reply, expected);

    // A registered client's socket is closed by unregister before the reply.
    ASSERT_TRUE(client.send("unregister"));
    EXPECT_TRUE(client.waitClosed()) << service.describe();
    EXPECT_EQ(client.count(ControlClient::isCmd("unregister")), 0u);
    EXPECT_TRUE(service.waitForOutput("remove client:"));

    // One that never registered keeps its connection and gets the reply.
    ControlClient stranger;
    ASSERT_TRUE(stranger.connect(service.port()));
    ASSERT_TRUE(stranger.send("unregister"));
    auto answer = stranger.waitForCmd("unregister");
    ASSERT_TRUE(answer) << service.describe();
    EXPECT_EQ((*answer)["result"], 0);
    EXPECT_TRUE(stranger.registerClient("after-unregister")) << "still connected";

    EXPECT_EQ(service.stop(), 0) << service.describe();
}

TEST(ServiceMainTest, StatusRecordReachesRegisteredClientsOnly)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    ControlClient first, second, stranger;
    ASSERT_TRUE(stranger.connect(service.port()));
    ASSERT_TRUE(first.connect(service.port()));
    ASSERT_TRUE(second.connect(service.port()));
    ASSERT_TRUE(first.registerClient("first"));
    ASSERT_TRUE(second.registerClient("second"));

    for (ControlClient* client : {&first, &second}) {
        auto status = client->waitForCmd("query");
        ASSERT_TRUE(status) << service.describe();
        EXPECT_EQ((*status)["flag"], 0);
        EXPECT_EQ((*status)["isPlaying"], 0);
    }
    // By now broadcasts have been going out: the client that never registered got none.
    stranger.collectFor(200);
    EXPECT_EQ(stranger.count(ControlClient::isCmd("query")), 0u);
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

// ---- hostile input ---------------------------------------------------------

struct HostileCase {
    const char* name;
    std::function<void(ServiceHarness&, ControlClient&)> act;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, ServiceSurvivesAndStillAnswersRegister)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    {
        ControlClient hostile;
        ASSERT_TRUE(hostile.connect(service.port()));
        GetParam().act(service, hostile);
        if (HasFatalFailure())
            return;
    }
    expectAnswersRegister(service, "after-hostile");
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

const std::string kRegisterFrame =
    ControlClient::frame("register", command({{"clientType", 1}, {"clientName", "split"}}));

INSTANTIATE_TEST_SUITE_P(Cases, HostileInputTest, ::testing::Values(
    HostileCase {"Garbage", [](ServiceHarness& service, ControlClient& c) {
        ASSERT_TRUE(c.sendRaw(std::string("hello\0\xff\xfe garbage that is no frame at all\r\n", 43)));
        EXPECT_TRUE(service.waitForOutput("receive message,format not well")) << service.describe();
    }},
    HostileCase {"BrokenJsonInsideMarkers", [](ServiceHarness& service, ControlClient& c) {
        const std::string frames[] = {
            "--b--\n{\"cmd\": \"register\", \"clientName\": \n--0--\n",
            "--b--\n[1, 2, 3]\n--0--\n",
            "--b--\n\"just a string\"\n--0--\n",
            "--b--\n{\"cmd\": \"x\", \"a\": " + std::string(6000, '[') + "\n--0--\n",
        };
        // One frame per read: each is sent once the one before has been dropped.
        int dropped = 0;
        for (const std::string& frame : frames) {
            ASSERT_TRUE(c.sendRaw(frame));
            ASSERT_TRUE(service.waitForOutputCount("parse json data  fails", ++dropped)) << service.describe();
        }
        // Still connected, and the same connection is answered afterwards.
        EXPECT_TRUE(c.registerClient("same-connection")) << service.describe();
        EXPECT_EQ(c.count(ControlClient::isCmd("register")), 1u);
    }},
    HostileCase {"OddRegisterValues", [](ServiceHarness& service, ControlClient& c) {
        // Bytes that are no UTF-8, a name far longer than kept, a type of the wrong kind.
        ASSERT_TRUE(c.sendRaw("--b--\n{\"cmd\": \"register\", \"clientName\": \"\xff\xfe\xc3\", \"clientType\": \"1\"}\n--0--\n"));
        EXPECT_TRUE(c.waitForCmd("register")) << service.describe();
        ASSERT_TRUE(c.registerClient(std::string(5000, 'n'), -7)) << service.describe();
    }},
    HostileCase {"FloodOfTwoMebibytes", [](ServiceHarness& service, ControlClient& c) {
        std::string flood(2 * 1024 * 1024, 'x');
        for (size_t i = 0; i < flood.size(); i += 4096)
            flood.replace(i, 5, "--b--");  // start markers without an end
        ASSERT_TRUE(c.sendRaw(flood)) << service.describe();
    }},
    HostileCase {"SplitFrame", [](ServiceHarness& service, ControlClient& c) {
        const size_t half = kRegisterFrame.size() / 2;
        ASSERT_TRUE(c.sendRaw(kRegisterFrame.substr(0, half)));
        expectAnswersRegister(service, "between-the-halves");
        // The halves make one frame, answered once.
        ASSERT_TRUE(c.sendRaw(kRegisterFrame.substr(half)));
        ASSERT_TRUE(c.waitForCmd("register")) << service.describe();
        ASSERT_TRUE(c.registerClient("whole")) << service.describe();
        EXPECT_EQ(c.count(ControlClient::isCmd("register")), 2u);
        EXPECT_EQ(service.countOutput("format not well"), 0) << service.describe();
    }},
    HostileCase {"ClientVanishesMidFrame", [](ServiceHarness& service, ControlClient& c) {
        ASSERT_TRUE(c.sendRaw(kRegisterFrame.substr(0, 10)));
        resetConnection(c);
        EXPECT_TRUE(service.waitForOutput("Client closed at")) << service.describe();
    }},
    HostileCase {"RegisteredClientVanishes", [](ServiceHarness& service, ControlClient& c) {
        ASSERT_TRUE(c.registerClient("vanishing"));
        resetConnection(c);
        EXPECT_TRUE(service.waitForOutput("Client closed at")) << service.describe();
    }},
    HostileCase {"DataThenCloseInOneGo", [](ServiceHarness& service, ControlClient& c) {
        ASSERT_TRUE(c.sendRaw(kRegisterFrame));
        c.close();
        EXPECT_TRUE(service.waitForOutput("Client closed at")) << service.describe();
    }},
    HostileCase {"ManyClientsAtOnce", [](ServiceHarness& service, ControlClient&) {
        ControlClient clients[8];
        for (auto& client : clients)
            ASSERT_TRUE(client.connect(service.port()));
        for (auto& client : clients)
            ASSERT_TRUE(client.send("register", command({{"clientType", 2}, {"clientName", "many"}})));
        for (auto& client : clients)
            EXPECT_TRUE(client.waitForCmd("register")) << service.describe();
    }}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Runs detachAndWritePidFile in a child process under boardRoot; the child's
// exit status (the detaching parent ends with 0) and the child's pid. The
// routine's result lands in boardRoot/detach-result.
int detachInChild(const std::string& boardRoot, pid_t* childPid)
{
    pid_t child = fork();
    if (child == 0) {
        setenv("BOARD_ROOT", boardRoot.c_str(), 1);
        int rc = detachAndWritePidFile();
        // The detached process (or the one that failed) says how it came out.
        if (FILE* f = fopen((boardRoot + "/detach-result").c_str(), "w")) {
            fprintf(f, "%d\n", rc);
            fclose(f);
        }
        _exit(rc == 0 ? 0 : 3);
    }
    *childPid = child;
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The routine's result written by the detached process (30 s at most).
std::string waitResult(const ScratchDir& board)
{
    const std::string path = board.file("detach-result");
    for (int i = 0; i < 3000; ++i) {
        if (ScratchDir::exists(path)) {
            std::string text = ScratchDir::read(path);
            if (!text.empty() && text.back() == '\n')
                return text;
        }
        usleep(10000);
    }
    return "";
}

} // namespace

// The detaching routine writes the detached process's own pid (not the
// starting process's), "%d\r\n"; without the pid file's folder it writes
// nothing.
TEST(ServiceMainDetach, PidFileHoldsTheDetachedProcess)
{
    ScratchDir board;
    board.mkdirs("var/run");
    pid_t child = 0;
    ASSERT_EQ(detachInChild(board.path(), &child), 0);
    const std::string pidFile = board.file("var/run/Sonvera.pid");
    ASSERT_EQ(waitResult(board), "0\n");
    const std::string text = ScratchDir::read(pidFile);
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const int pid = std::atoi(text.c_str());
    EXPECT_GT(pid, 0);
    EXPECT_NE(pid, child) << "the starting process has ended; the pid is the detached one's";
    EXPECT_NE(pid, getpid());

    ScratchDir bare;
    ASSERT_EQ(detachInChild(bare.path(), &child), 0);
    EXPECT_EQ(waitResult(bare), "-1\n");
    EXPECT_FALSE(ScratchDir::exists(bare.file("var/run/Sonvera.pid")));
}
