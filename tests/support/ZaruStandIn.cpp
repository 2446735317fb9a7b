#include "ZaruStandIn.h"

#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace nettest {

ZaruStandIn::ZaruStandIn(const std::string& workDir, const std::string& code, const std::string& key,
                         const std::string& audioFile, const std::string& hifiAudioFile,
                         const std::string& tlsCertFile, const std::string& tlsKeyFile)
{
    const std::string binary = std::string(SONVERA_BUILD_DIR) + "/bin/zaru_standin";
    const std::string portFile = workDir + "/zaru_standin.port";
    log_ = workDir + "/zaru_standin.log";
    std::vector<std::string> args = {binary, "--code", code, "--key", key, "--audio", audioFile,
                                     "--port", "0", "--port-file", portFile, "--max-seconds", "300"};
    if (!hifiAudioFile.empty()) {
        args.push_back("--hifi-audio");
        args.push_back(hifiAudioFile);
    }
    const bool tls = !tlsCertFile.empty();
    if (tls) {
        args.insert(args.end(), {"--tls-cert", tlsCertFile, "--tls-key", tlsKeyFile});
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0)
        return;
    WaitUntil([&] {
        std::ifstream in(portFile);
        int p = 0, t = 0;
        if (in >> p)
            port_ = static_cast<uint16_t>(p);
        if (tls && in >> t)
            tlsPort_ = static_cast<uint16_t>(t);
        return port_ != 0 && (!tls || tlsPort_ != 0);
    }, 20000);
}

ZaruStandIn::~ZaruStandIn()
{
    // The check matters: kill with -1 would signal every process this user may signal. waitpid
    // then reaps the child so that no zombie is left.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string ZaruStandIn::host() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

Json::Value ZaruStandIn::requests() const
{
    std::string reply = HttpGetLoopback(port_, "/_standin/requests");
    // The body starts after the blank line. In "HTTP/1.0 200 OK\r\n\r\n[]" the search gives 15 and
    // the body begins at 19. An empty reply has no blank line and yields a null value.
    size_t body = reply.find("\r\n\r\n");
    Json::Value root;
    if (body != std::string::npos) {
        Json::Reader reader;
        reader.parse(reply.substr(body + 4), root);
    }
    return root;
}

std::string HttpGetLoopback(uint16_t port, const std::string& target, int timeoutMs)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin)) != 0) {
        close(fd);
        return "";
    }
    // HTTP/1.0 without keep-alive lets the server close after its response, and that close marks
    // the end for RecvToEnd.
    SendAll(fd, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    std::string reply = RecvToEnd(fd, timeoutMs);
    close(fd);
    return reply;
}

} // namespace nettest
