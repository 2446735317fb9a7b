#include "ServiceHarness.h"

#include "LoopbackServer.h"
#include "Spawn.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(int timeoutMs)
{
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

void pause5ms()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A file that does not exist yet reads as empty text, so polling may begin before any output is
// there.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool canConnect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = nettest::ConnectLoopback(fd, port);
    ::close(fd);
    return ok;
}

}  // namespace

// Both paths come from logs_, which therefore has to be declared before them in the class.
ServiceHarness::ServiceHarness()
    : stdoutPath_(logs_.file("stdout.txt")), stderrPath_(logs_.file("stderr.txt"))
{
    port_ = freePort();
}

ServiceHarness::~ServiceHarness()
{
    kill();
}

std::string ServiceHarness::boardPath(const std::string& absolutePath) const
{
    return board_.path() + absolutePath;
}

int ServiceHarness::freePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and getsockname reads the choice back. Closing the socket
    // frees the port again, so another process can take it before the service binds; start handles
    // that case.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool ServiceHarness::launch(const std::vector<std::string>& args)
{
    kill();  // at most one process per harness
    ended_ = false;
    waitStatus_ = 0;

    // Everything the child needs is built before the spawn.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = strchr(*e, '=');
        if (eq != nullptr)
            env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    env["BOARD_ROOT"] = board_.path();
    env["SONVERA_PORT"] = std::to_string(port_);
    for (const auto& [name, value] : env_)
        env[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argText {binary_};
    argText.insert(argText.end(), args.begin(), args.end());
    // The child truncates its output files only once it runs: emptied here
    // first, a restart's reader never takes the last run's lines for its own
    // (its "start service ok" without this run's port line).
    for (const std::string& path : {stdoutPath_, stderrPath_})
        std::ofstream(path, std::ios::trunc);
    SpawnFiles files;
    files.output = stdoutPath_;
    files.errors = stderrPath_;
    files.directory = board_.path();
    files.dieWithParent = dieWithParent_;
    pid_t pid = SpawnInOwnGroup(argText, envp.data(), files);
    if (pid < 0) {
        pid_ = -1;
        ended_ = true;
        return false;
    }
    pid_ = pid;
    return true;
}

bool ServiceHarness::start(int timeoutMs)
{
    // One deadline spans the attempts, and each wait gets only what is left of it.
    const auto deadline = deadlineAfter(timeoutMs);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!launch())
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !waitForOutput("start service ok", static_cast<int>(left)))
            return false;
        // The closing "\r\n" stops port 808 from matching a line for 8080.
        if (output().find("listen port:" + std::to_string(port_) + "\r\n") != std::string::npos) {
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            return left > 0 && waitUntilListening(static_cast<int>(left));
        }
        // The listen socket failed: the port was taken between picking and binding.
        if (fixedPort_)
            return false;
        // Even when the deadline is nearly used up, the old process gets at least one second to
        // end before it is killed.
        stop(static_cast<int>(std::max<long long>(
            1000, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count())));
        port_ = freePort();
    }
    return false;
}

bool ServiceHarness::waitUntilListening(int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        if (canConnect(port_))
            return true;
        if (!running() || Clock::now() >= deadline)
            return false;
        pause5ms();
    }
}

bool ServiceHarness::waitForOutput(const std::string& text, int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        // The state is taken before the files are read. In the other order, a process could print
        // the text and exit between the two steps, and the wait would wrongly fail.
        bool alive = running();
        if (output().find(text) != std::string::npos || errors().find(text) != std::string::npos)
            return true;
        // Ended: everything it wrote is in the files already (read after the end).
        if (!alive || Clock::now() >= deadline)
            return false;
        pause5ms();
    }
}

bool ServiceHarness::waitForOutputCount(const std::string& text, int count, int timeoutMs)
{
    const auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        bool alive = running();
        if (countOutput(text) >= count)
            return true;
        if (!alive || Clock::now() >= deadline)
            return false;
        pause5ms();
    }
}

std::string ServiceHarness::output() const
{
    return readAll(stdoutPath_);
}

std::string ServiceHarness::errors() const
{
    return readAll(stderrPath_);
}

int ServiceHarness::countOutput(const std::string& text) const
{
    // An empty text would match at the same position forever, as the search advances by
    // text.size().
    if (text.empty())
        return 0;
    const std::string all = output();
    int count = 0;
    // Matches do not overlap: "aa" is counted twice in "aaaa".
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
        ++count;
    return count;
}

// Returns true when there is no process left to wait for. Once ended_ is set, waitpid is not
// called again, so the stored status survives repeated calls. With block false it returns at once
// if the process still runs.
bool ServiceHarness::reap(bool block)
{
    if (pid_ <= 0 || ended_)
        return true;
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == pid_) {
        ended_ = true;
        waitStatus_ = status;
        return true;
    }
    if (rc < 0) {  // not our child any more: treat as ended
        ended_ = true;
        waitStatus_ = 0;
        return true;
    }
    return false;
}

bool ServiceHarness::running()
{
    return pid_ > 0 && !reap(false);
}

bool ServiceHarness::signal(int signalNumber)
{
    // Until it is reaped, an ended child keeps its pid, so a signal sent after this check cannot
    // reach an unrelated process.
    return running() && ::kill(pid_, signalNumber) == 0;
}

int ServiceHarness::statusCode() const
{
    if (WIFEXITED(waitStatus_))
        return WEXITSTATUS(waitStatus_);
    // Follows the shell convention: SIGKILL, number 9, gives 137.
    if (WIFSIGNALED(waitStatus_))
        return 128 + WTERMSIG(waitStatus_);
    return -1;
}

int ServiceHarness::waitExit(int timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    const auto deadline = deadlineAfter(timeoutMs);
    while (running()) {
        if (Clock::now() >= deadline) {
            // kill reaps the process too, but the caller gets -1 rather than 137, which marks the
            // time-out.
            kill();
            return -1;
        }
        pause5ms();
    }
    return statusCode();
}

int ServiceHarness::stop(int timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    // A process that has already ended is not signalled; waitExit then just returns its stored
    // status.
    if (running())
        ::kill(pid_, SIGTERM);
    return waitExit(timeoutMs);
}

void ServiceHarness::kill()
{
    if (pid_ <= 0)
        return;
    if (!ended_) {
        ::kill(-pid_, SIGKILL);  // the service's own process group
        ::kill(pid_, SIGKILL);
        // Blocking is acceptable here because SIGKILL cannot be caught or ignored.
        reap(true);
    }
}

std::vector<pid_t> ServiceHarness::childProcesses() const
{
    std::vector<pid_t> children;
    if (pid_ <= 0 || ended_)
        return children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        // Only entries that are entirely digits are processes; names such as "self" are skipped.
        if (pid <= 0 || *end != '\0')
            continue;
        std::string stat = readAll(std::string("/proc/") + entry->d_name + "/stat");
        // pid (comm) state ppid ...: comm may hold spaces and parentheses.
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid_)
            children.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return children;
}

std::string ServiceHarness::describe() const
{
    std::ostringstream out;
    out << "Sonvera pid " << pid_ << " port " << port_ << " board " << board_.path();
    // Reports the end only if an earlier call has reaped the process, since a const method cannot
    // do so itself.
    if (ended_)
        out << " ended (status " << statusCode() << ")";
    // The tail is what explains a failure; a flood test can make stdout long.
    auto tail = [](const std::string& text) {
        const size_t keep = 16384;
        return text.size() <= keep ? text : "[...]" + text.substr(text.size() - keep);
    };
    out << "\n--- stdout ---\n" << tail(output()) << "\n--- stderr ---\n" << tail(errors()) << "\n";
    return out.str();
}
