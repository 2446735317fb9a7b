#include "SambaServer.h"

#include "ServiceHarness.h"
#include "Spawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

constexpr const char* kSmbd = "/usr/sbin/smbd";
constexpr const char* kPdbedit = "/usr/bin/pdbedit";
constexpr int kStartWaitMs = 30000;

bool CanConnect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& inputFile, const std::string& logFile)
{
    SpawnFiles files;
    files.input = inputFile;
    files.output = logFile;
    return SpawnInOwnGroup(args, environ, files);
}

// Waits for a child with a bound; its exit status, or -1 (then killed).
int WaitChild(pid_t pid, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

SambaServer::SambaServer()
{
    if (passwd* pw = getpwuid(geteuid()))
        user_ = pw->pw_name;
    for (const char* d : {"share", "private", "lock", "state", "cache", "pid", "log", "ncalrpc", "run"})
        dir_.mkdirs(d);
    conf_ = dir_.file("smb.conf");
    dir_.write("password.txt", std::string(kPassword) + "\n" + kPassword + "\n");
}

SambaServer::~SambaServer()
{
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        if (WaitChild(pid_, 10000) < 0)
            ::kill(-pid_, SIGKILL);
    }
}

std::string SambaServer::shareFile(const std::string& name) const
{
    return dir_.file("share/" + name);
}

std::string SambaServer::url(const std::string& name, const std::string& password) const
{
    return "smb://" + user_ + ":" + password + "@127.0.0.1:" + std::to_string(port_) + "/" + kShare + "/" + name;
}

std::string SambaServer::plainUrl(const std::string& name) const
{
    return "smb://127.0.0.1:" + std::to_string(port_) + "/" + kShare + "/" + name;
}

std::string SambaServer::log() const
{
    return ScratchDir::read(dir_.file("log/smbd.out"));
}

bool SambaServer::writeConfig()
{
    const std::string d = dir_.path();
    dir_.write("smb.conf",
               "[global]\n"
               "  netbios name = SONVERATEST\n"
               "  workgroup = WORKGROUP\n"
               "  server role = standalone server\n"
               "  security = user\n"
               "  map to guest = never\n"
               "  passdb backend = tdbsam:" + d + "/private/passdb.tdb\n"
               "  private dir = " + d + "/private\n"
               "  lock directory = " + d + "/lock\n"
               "  state directory = " + d + "/state\n"
               "  cache directory = " + d + "/cache\n"
               "  pid directory = " + d + "/pid\n"
               "  ncalrpc dir = " + d + "/ncalrpc\n"
               "  binddns dir = " + d + "/private\n"
               "  log file = " + d + "/log/log.%m\n"
               "  max log size = 1000\n"
               "  log level = 1\n"
               "  smb ports = " + std::to_string(port_) + "\n"
               "  interfaces = 127.0.0.1\n"
               "  bind interfaces only = yes\n"
               "  disable netbios = yes\n"
               "  load printers = no\n"
               "  printing = bsd\n"
               "  printcap name = /dev/null\n"
               "  disable spoolss = yes\n"
               "  usershare path =\n"
               "[" + std::string(kShare) + "]\n"
               "  path = " + d + "/share\n"
               "  read only = yes\n"
               "  guest ok = no\n"
               "  valid users = " + user_ + "\n");
    return true;
}

bool SambaServer::addUser()
{
    pid_t pid = Spawn({kPdbedit, "--configfile=" + conf_, "-a", "-t", "-u", user_}, dir_.file("password.txt"),
                      dir_.file("log/pdbedit.out"));
    if (pid < 0)
        return false;
    return WaitChild(pid, 30000) == 0;
}

namespace {

// True when process `pid` holds the socket listening on 127.0.0.1:port.
// A port picked as free can be taken by another test's server before smbd
// binds it; then a connect succeeds, but not to this share.
bool ListensOn(pid_t pid, int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // heading
    std::vector<std::string> sockets;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const size_t colon = local.find(':');
        if (state != "0A" || colon == std::string::npos)
            continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port)
            sockets.push_back("socket:[" + inode + "]");
    }
    if (sockets.empty())
        return false;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
        for (const std::string& socket : sockets) {
            if (!linkError && target == socket)
                return true;
        }
    }
    return false;
}

} // namespace

bool SambaServer::launch()
{
    pid_ = Spawn({kSmbd, "--foreground", "--no-process-group", "--debug-stdout", "--debuglevel=1",
                  "--configfile=" + conf_},
                 "/dev/null", dir_.file("log/smbd.out"));
    if (pid_ < 0)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (CanConnect(port_)) {
            if (ListensOn(pid_, port_))
                return true;
            // Someone else answers on the port: start again on another.
            kill();
            return false;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill();
    return false;
}

bool SambaServer::start()
{
    if (access(kSmbd, X_OK) != 0 || access(kPdbedit, X_OK) != 0) {
        reason_ = "smbd or pdbedit is not installed (Debian package samba)";
        return false;
    }
    if (user_.empty()) {
        reason_ = "the current user has no name";
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = ServiceHarness::freePort();
        if (!writeConfig())
            break;
        if (attempt == 0 && !addUser()) {
            reason_ = "pdbedit could not add the test user: " +
                      ScratchDir::read(dir_.file("log/pdbedit.out"));
            return false;
        }
        if (launch())
            return true;
        // The port may have been taken between picking and binding.
    }
    reason_ = "smbd cannot run here: " + log();
    return false;
}

void SambaServer::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}
