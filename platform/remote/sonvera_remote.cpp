// sonvera-remote: sends JSON commands to the playback service's control port
// and prints every frame that comes back as one compact JSON line.
#include "Common.h"
#include "ControlCommand.h"

#include <json/json.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Raised by onInterrupt and read by the loops in main. A sig_atomic_t is written in one piece even
// from a signal handler.
volatile sig_atomic_t interrupted = 0;

// Only stores the flag. A poll under way then fails with EINTR, which pump reports as still open,
// so main returns to its loop test and leaves in order.
void onInterrupt(int)
{
    interrupted = 1;
}

void usage(FILE* out)
{
    fprintf(out,
            "usage: sonvera-remote [--host ADDR] [--port N] [--register NAME] [--expect CMD]\n"
            "                      [--wait MS] [--follow] [COMMAND...]\n"
            "  COMMAND  a JSON object with the name under \"cmd\", or a bare command name\n"
            "  --port   default SONVERA_PORT, else 9999\n"
            "  --expect stop when a frame with this \"cmd\" arrives (exit 1 when none does)\n"
            "  --wait   milliseconds to wait for each command's reply (default 1000)\n"
            "  --follow read until the service closes the connection or Ctrl-C\n"
            "Each command waits for its reply (a frame with its \"cmd\") before the next\n"
            "is sent; one that gets none within the wait is reported and the exit status\n"
            "is 3.\n");
}

// Takes only text that is a decimal number as a whole: "80x" leaves end on the x and is refused.
// On failure *out keeps its old value.
bool parseNumber(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would be
    // mistaken for one of this call.
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// A command argument as a message: a JSON object, or a bare command name.
bool buildCommand(const std::string& arg, CControlCommand* out)
{
    if (arg.empty())
        return false;
    if (arg[0] != '{') {
        out->SetCmd(arg);
        out->root() = Json::Value(Json::objectValue);
        return true;
    }
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::Value body;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The object test must come before body["cmd"]: [1] is valid JSON, but JsonCpp does not allow
    // access by name on an array.
    if (!reader->parse(arg.data(), arg.data() + arg.size(), &body, &errors) || !body.isObject()) {
        fprintf(stderr, "sonvera-remote: not a JSON object: %s\n%s", arg.c_str(), errors.c_str());
        return false;
    }
    if (!body["cmd"].isString()) {
        fprintf(stderr, "sonvera-remote: no \"cmd\" text in %s\n", arg.c_str());
        return false;
    }
    out->SetCmd(body["cmd"].asString());
    out->root() = body;
    return true;
}

// Returns a connected socket that the caller must close, or -1 with the reason printed. There is
// no name lookup, so "localhost" is refused.
int connectTo(const std::string& host, int port)
{
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        fprintf(stderr, "sonvera-remote: not an IPv4 address: %s\n", host.c_str());
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        perror("sonvera-remote: socket");
        return -1;
    }
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
        fprintf(stderr, "sonvera-remote: cannot connect to %s:%d: %s\n", host.c_str(), port, strerror(errno));
        close(fd);
        return -1;
    }
    // Without TCP_NODELAY the kernel may hold a small frame back and join it to the next one,
    // undoing the gap main leaves between them.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// send may take only part of the bytes, so the loop goes on from the count sent. MSG_NOSIGNAL
// turns a closed connection into an error instead of a fatal SIGPIPE.
bool sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            fprintf(stderr, "sonvera-remote: send failed: %s\n", strerror(errno));
            return false;
        }
    }
    return true;
}

class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}

    // Reads what arrives within timeoutMs and prints each whole frame. Returns
    // false once the connection is closed. Sets matched when a frame's "cmd"
    // equals expect, and replied when one equals reply.
    bool pump(int timeoutMs, const std::string& expect, bool* matched, const std::string& reply = "",
              bool* replied = nullptr)
    {
        struct pollfd p = {fd_, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r < 0)
            return errno == EINTR;
        if (r == 0)
            return true;
        char chunk[8192];
        ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
        if (n < 0)
            return errno == EINTR || errno == EAGAIN;
        if (n == 0)
            return false;
        buffer_.append(chunk, static_cast<size_t>(n));
        if (buffer_.size() > kMaxPending) {
            fprintf(stderr, "sonvera-remote: %zu bytes without a whole frame, dropped\n", buffer_.size());
            buffer_.clear();
        }
        extract(expect, matched, reply, replied);
        return true;
    }

private:
    static constexpr size_t kMaxPending = 4 * 1024 * 1024;

    void extract(const std::string& expect, bool* matched, const std::string& reply, bool* replied)
    {
        for (;;) {
            size_t start = buffer_.find("--b--");
            if (start == std::string::npos)
                return;
            size_t end = buffer_.find("--0--", start + 5);
            if (end == std::string::npos)
                return;
            size_t stop = end + 5;
            if (stop < buffer_.size() && buffer_[stop] == '\n')
                ++stop;
            std::string frame = buffer_.substr(start, stop - start);
            buffer_.erase(0, stop);
            CControlCommand message;
            if (message.Parse(frame) != 0) {
                fprintf(stderr, "sonvera-remote: unreadable frame:\n%s", frame.c_str());
                continue;
            }
            Json::StreamWriterBuilder writer;
            writer["indentation"] = "";
            printf("%s\n", Json::writeString(writer, message.root()).c_str());
            fflush(stdout);
            if (!expect.empty() && message.GetCmd() == expect)
                *matched = true;
            if (replied != nullptr && message.GetCmd() == reply)
                *replied = true;
        }
    }

    int fd_;
    std::string buffer_;
};

} // namespace

int main(int argc, char** argv)
{
    std::string host = "127.0.0.1";
    int port = ControlPort();
    std::string registerName;
    std::string expect;
    long waitMs = 1000;
    bool follow = false;
    std::vector<std::string> commands;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "sonvera-remote: %s needs a value\n", name);
                exit(2);
            }
            return argv[++i];
        };
        long n = 0;
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--host") {
            host = value("--host");
        } else if (a == "--port") {
            if (!parseNumber(value("--port"), 1, 65535, &n)) {
                fprintf(stderr, "sonvera-remote: bad port\n");
                return 2;
            }
            port = static_cast<int>(n);
        } else if (a == "--register") {
            registerName = value("--register");
        } else if (a == "--expect") {
            expect = value("--expect");
        } else if (a == "--wait") {
            if (!parseNumber(value("--wait"), 0, 24L * 3600 * 1000, &n)) {
                fprintf(stderr, "sonvera-remote: bad wait\n");
                return 2;
            }
            waitMs = n;
        } else if (a == "--follow") {
            follow = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            fprintf(stderr, "sonvera-remote: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else {
            commands.push_back(a);
        }
    }

    struct Outgoing {
        std::string cmd;
        std::string frame;
    };
    std::vector<Outgoing> frames;
    if (!registerName.empty()) {
        CControlCommand reg;
        reg.SetCmd("register");
        reg.SetInt("clientType", 1);
        reg.SetString("clientName", registerName);
        frames.push_back({"register", reg.Serialize()});
    }
    for (const std::string& c : commands) {
        CControlCommand message;
        if (!buildCommand(c, &message))
            return 2;
        frames.push_back({message.GetCmd(), message.Serialize()});
    }
    if (frames.empty() && !follow) {
        usage(stderr);
        return 2;
    }

    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onInterrupt;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int fd = connectTo(host, port);
    if (fd < 0)
        return 2;

    FrameReader reader(fd);
    bool matched = false;
    bool open = true;
    int unanswered = 0;
    for (const Outgoing& out : frames) {
        if (!open || interrupted)
            break;
        if (!sendAll(fd, out.frame)) {
            close(fd);
            return 2;
        }
        // A client waits for the reply before its next command, and keeps
        // its frames at least 50 ms apart as the front panel does.
        bool replied = false;
        int64_t sentAt = GetTickMs();
        int64_t until = sentAt + waitMs;
        while (open && !interrupted) {
            int64_t now = GetTickMs();
            int64_t left = (replied ? sentAt + 50 : until) - now;
            if (left <= 0)
                break;
            open = reader.pump(static_cast<int>(left), expect, &matched, out.cmd, &replied);
        }
        if (!replied && !interrupted) {
            fprintf(stderr, "sonvera-remote: no reply to \"%s\" within %ld ms\n", out.cmd.c_str(), waitMs);
            ++unanswered;
        }
    }

    int64_t deadline = GetTickMs() + waitMs;
    while (open && !interrupted && (follow || (!expect.empty() && !matched))) {
        int slice = 100;
        if (!follow) {
            int64_t left = deadline - GetTickMs();
            if (left <= 0)
                break;
            if (left < slice)
                slice = static_cast<int>(left);
        }
        open = reader.pump(slice, expect, &matched);
    }
    if (!open)
        fprintf(stderr, "sonvera-remote: the service closed the connection\n");
    close(fd);
    if (!expect.empty() && !matched) {
        fprintf(stderr, "sonvera-remote: no \"%s\" frame arrived\n", expect.c_str());
        return 1;
    }
    return unanswered > 0 ? 3 : 0;
}
