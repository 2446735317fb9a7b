// The command-line client sonvera-remote against a scripted loopback peer
// and against the real service.
#include "ControlCommand.h"
#include "LoopbackServer.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string kTool = std::string(SONVERA_BUILD_DIR) + "/bin/sonvera-remote";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool with the arguments and waits for it (it bounds its own waits).
ToolRun RunTool(const std::vector<std::string>& args)
{
    ScratchDir dir;
    const std::string outPath = dir.file("out");
    const std::string errPath = dir.file("err");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kTool.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(kTool.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ScratchDir::read(outPath);
    run.err = ScratchDir::read(errPath);
    return run;
}

// A peer that answers each frame it receives with the frames a script gives
// for it, and records the commands it saw.
class ScriptedPeer {
public:
    using Script = std::function<std::vector<std::string>(const CControlCommand&)>;

    explicit ScriptedPeer(Script script)
        : script_(std::move(script)), server_([this](int fd) { serve(fd); })
    {
    }

    int port() const { return server_.port(); }

    std::vector<Json::Value> seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    void serve(int fd)
    {
        std::string buffer;
        char chunk[4096];
        while (!server_.stopping()) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return;
            buffer.append(chunk, static_cast<size_t>(n));
            for (;;) {
                size_t start = buffer.find("--b--");
                size_t end = start == std::string::npos ? start : buffer.find("--0--\n", start);
                if (end == std::string::npos)
                    break;
                CControlCommand message(fd);
                std::string frame = buffer.substr(start, end + 6 - start);
                buffer.erase(0, end + 6);
                if (message.Parse(frame) != 0)
                    continue;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    seen_.push_back(message.root());
                }
                for (const std::string& bytes : script_(message))
                    nettest::SendAll(fd, bytes);
            }
        }
    }

    Script script_;
    std::mutex mutex_;
    std::vector<Json::Value> seen_;
    nettest::TcpTestServer server_;
};

std::string Frame(const std::string& cmd, int result)
{
    CControlCommand m;
    m.SetCmd(cmd);
    m.SetInt("result", result);
    return m.Serialize();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

} // namespace

TEST(SonveraRemote, RegisterPrintsTheReplyAndStopsOnIt)
{
    ScriptedPeer peer([](const CControlCommand& m) {
        return std::vector<std::string>{Frame(m.GetCmd(), 0)};
    });
    ToolRun run = RunTool({"--port", std::to_string(peer.port()), "--wait", "20000",
                           "--register", "tester", "--expect", "register"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out), std::vector<std::string>{"{\"cmd\":\"register\",\"result\":0}"});
    std::vector<Json::Value> seen = peer.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["cmd"].asString(), "register");
    EXPECT_EQ(seen[0]["clientName"].asString(), "tester");
    EXPECT_EQ(seen[0]["clientType"].asInt(), 1);
}

TEST(SonveraRemote, CommandsGoInOrderAndEveryFrameIsPrinted)
{
    // The answer to "query" comes split in two writes, the answer to the
    // second command as two frames in one write.
    ScriptedPeer peer([](const CControlCommand& m) {
        if (m.GetCmd() == "query") {
            std::string f = Frame("query", 1);
            return std::vector<std::string>{f.substr(0, 9), f.substr(9)};
        }
        return std::vector<std::string>{Frame("notify", 2) + Frame(m.GetCmd(), 0)};
    });
    ToolRun run = RunTool({"--port", std::to_string(peer.port()), "--wait", "20000", "--expect", "setVolume",
                           "query", "{\"cmd\":\"setVolume\",\"value\":30}"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"{\"cmd\":\"query\",\"result\":1}",
                                                        "{\"cmd\":\"notify\",\"result\":2}",
                                                        "{\"cmd\":\"setVolume\",\"result\":0}"}));
    std::vector<Json::Value> seen = peer.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]["cmd"].asString(), "query");
    EXPECT_EQ(seen[1]["cmd"].asString(), "setVolume");
    EXPECT_EQ(seen[1]["value"].asInt(), 30);
}

TEST(SonveraRemote, AnExpectationNotMetExitsWithOne)
{
    ScriptedPeer peer([](const CControlCommand&) { return std::vector<std::string>{}; });
    ToolRun run = RunTool({"--port", std::to_string(peer.port()), "--wait", "100", "--expect", "play", "play"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no \"play\" frame arrived"), std::string::npos) << run.err;
}

TEST(SonveraRemote, BadArgumentsAndNoPeerExitWithTwo)
{
    nettest::ClosedPort closed;
    const std::string port = std::to_string(closed.port());
    const std::vector<std::vector<std::string>> cases = {
        {"--port", port, "{\"cmd\":"},          // broken JSON
        {"--port", port, "[1,2]"},              // not an object
        {"--port", port, "{\"value\":1}"},      // no command name
        {"--port", "0", "query"},
        {"--port", "99999", "query"},
        {"--wait", "soon", "query"},
        {"--bogus"},
        {"--port", port},                       // nothing to send
        {"--port", port, "query"},              // nobody listens
        {"--host", "not-an-address", "query"},
    };
    for (const auto& args : cases) {
        ToolRun run = RunTool(args);
        std::string joined;
        for (const std::string& a : args)
            joined += a + " ";
        EXPECT_EQ(run.status, 2) << joined << "\n" << run.err;
        EXPECT_FALSE(run.err.empty()) << joined;
    }
}

TEST(SonveraRemote, EachCommandWaitsForItsReplyAndAMissingOneExitsWithThree)
{
    // The peer answers "first" only after half a second in which nothing
    // more arrived: a client that sent on before the reply is caught. It
    // never answers "silent".
    std::atomic<bool> sentOnEarly{false};
    ScriptedPeer peer([&](const CControlCommand& m) {
        if (m.GetCmd() == "silent")
            return std::vector<std::string>{};
        if (m.GetCmd() == "first") {
            struct pollfd p = {m.GetFd(), POLLIN, 0};
            if (poll(&p, 1, 500) > 0)
                sentOnEarly = true;
        }
        return std::vector<std::string>{Frame(m.GetCmd(), 0)};
    });
    ToolRun run = RunTool({"--port", std::to_string(peer.port()), "--wait", "1500", "first", "silent", "last"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_FALSE(sentOnEarly.load()) << "the next command went out before the reply";
    EXPECT_NE(run.err.find("no reply to \"silent\" within 1500 ms"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("no reply to \"first\""), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"{\"cmd\":\"first\",\"result\":0}",
                                                        "{\"cmd\":\"last\",\"result\":0}"}));
    ASSERT_EQ(peer.seen().size(), 3u);
}

TEST(SonveraRemote, AgainstTheRealService)
{
    ServiceHarness service;
    ASSERT_TRUE(service.start()) << service.describe();
    const std::string port = std::to_string(service.port());
    ToolRun answered = RunTool({"--port", port, "--wait", "20000", "getVolume", "isMute"});
    EXPECT_EQ(answered.status, 0) << answered.err;
    std::vector<std::string> lines = Lines(answered.out);
    ASSERT_EQ(lines.size(), 2u) << answered.out;
    EXPECT_NE(lines[0].find("\"cmd\":\"getVolume\""), std::string::npos);
    EXPECT_NE(lines[1].find("\"cmd\":\"isMute\""), std::string::npos);

    // "clock" is never answered.
    ToolRun silent = RunTool({"--port", port, "--wait", "300", "{\"cmd\":\"clock\",\"value\":3}"});
    EXPECT_EQ(silent.status, 3) << silent.err;
    EXPECT_NE(silent.err.find("no reply to \"clock\" within 300 ms"), std::string::npos) << silent.err;
    EXPECT_EQ(service.stop(), 0) << service.describe();
}
