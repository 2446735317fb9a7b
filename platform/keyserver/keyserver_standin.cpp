// Stand-in for the board's key server: listens on 127.0.0.1 (port
// KEYSERVER_PORT, else 2020), sends key messages (type 31) and the board
// events 32, 39 and 40 to the connected front panel, from a script or from
// the keyboard of a terminal, and logs every message it receives (30, 34, 6).
// See README.md for the options, the script commands and the keys.
#include "KeyMessageFrame.h"
#include "keyserver_script.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using keyscript::inRange;
using keyscript::parseLine;
using keyscript::parseNumber;
using keyscript::Step;

volatile sig_atomic_t stopRequested = 0;
bool rawTerminal = false;
termios savedTerminal;

void onSignal(int)
{
    stopRequested = 1;
}

void restoreTerminal()
{
    if (rawTerminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        rawTerminal = false;
    }
}

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void say(const std::string& line)
{
    // "\r\n": the terminal may be in raw mode.
    std::printf("keyserver: %s%s", line.c_str(), rawTerminal ? "\r\n" : "\n");
    std::fflush(stdout);
}

struct Options {
    int port = 2020;
    std::string script; // "-" = standard input
    bool keyboard = false;
    bool once = false;
    std::string logFile;
};

// Terminal keys: a character (or an escape sequence's final letter, with
// 0x100 added for the arrows) to a key code, or to a board event.
struct TermKey {
    int input;
    const char* name;
    int code;      // key code for type 31, or -1
    int eventType; // 32, 39 or 40 when code is -1
};

const TermKey kTermKeys[] = {
    {0x100 + 'A', "Up", 128, 0},        {0x100 + 'B', "Down", 129, 0},
    {0x100 + 'D', "Left", 130, 0},      {0x100 + 'C', "Right", 131, 0},
    {'\r', "Enter: OK", 10, 0},         {'\n', "Enter: OK", 10, 0},
    {127, "Backspace: back", 27, 0},    {'\b', "Backspace: back", 27, 0},
    {'+', "+: volume up", 107, 0},      {'=', "=: volume up", 107, 0},
    {'-', "-: volume down", 105, 0},    {'p', "p: show playing", 84, 0},
    {' ', "Space: favourite", 70, 0},   {'s', "s: stop", 83, 0},
    {'h', "h: home", 77, 0},            {'m', "m: mute", 85, 0},
    {'r', "r: play mode", 79, 0},       {'e', "e: eject", 69, 0},
    {'[', "[: fast seek", 78, 0},       {']', "]: end seek", 110, 0},
    {'l', "l: front-panel brightness", 98, 0},
    {'d', "d: backlight off", 76, 0},   {'v', "v: volume window (type 32)", -1, 32},
    {'?', "?: help page 1 (type 40)", -1, 40},
};

class Server {
public:
    explicit Server(Options options) : options_(std::move(options)) {}

    int run(std::vector<Step> steps);

private:
    bool listenNow();
    void acceptClient();
    void dropClient(const char* why);
    void readClient();
    void logReceived(const uint8_t* message, size_t length);
    bool sendBytes(const std::vector<uint8_t>& bytes, const std::string& what);
    void handleTerminalByte(uint8_t c);
    void sendTerminalKey(const TermKey& key);
    // Runs script steps that are due; false when the script asked to quit.
    bool advanceScript(int* waitMs);

    Options options_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    std::vector<uint8_t> inbox_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    int64_t resumeAt_ = 0;
    int64_t expectUntil_ = -1;
    std::vector<int> receivedTypes_;
    int escape_ = 0; // 0 none, 1 after ESC, 2 after ESC [
    FILE* log_ = nullptr;
};

bool Server::listenNow()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(options_.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 4) != 0) {
        std::fprintf(stderr, "keyserver: cannot listen on 127.0.0.1:%d: %s\n", options_.port,
                     std::strerror(errno));
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    say("listening on 127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    return true;
}

void Server::acceptClient()
{
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (clientFd_ >= 0)
        dropClient("replaced by a new connection");
    clientFd_ = fd;
    inbox_.clear();
    say("client connected");
}

void Server::dropClient(const char* why)
{
    if (clientFd_ < 0)
        return;
    ::close(clientFd_);
    clientFd_ = -1;
    say(std::string("client gone (") + why + ")");
}

void Server::logReceived(const uint8_t* message, size_t length)
{
    const keymsg::Header h = keymsg::decodeHeader(message);
    const uint8_t* payload = message + keymsg::kHeaderSize;
    const size_t n = length - keymsg::kHeaderSize;
    std::string meaning;
    if (h.type == keymsg::kTypeFrontPanelLevel && n >= 1)
        meaning = " (front-panel brightness " + std::to_string(payload[0]) + ")";
    else if (h.type == keymsg::kTypeDlna && n == 2 && payload[0] == 2 && payload[1] == 0)
        meaning = " (leave DLNA mode)";
    else if (h.type == keymsg::kTypeDlna && n == 3 && payload[0] == 8)
        meaning = " (drop control)";
    else if (h.type == keymsg::kTypeDigitalInput && n >= 1)
        meaning = " (digital input " + std::to_string(payload[0]) + ")";
    char line[256];
    std::snprintf(line, sizeof line, "received type %u length %zu payload [%s]%s", h.type, length,
                  keymsg::hexBytes(payload, n).c_str(), meaning.c_str());
    say(line);
    if (log_ != nullptr) {
        std::fprintf(log_, "%s\n", line);
        std::fflush(log_);
    }
    receivedTypes_.push_back(h.type);
}

void Server::readClient()
{
    uint8_t chunk[4096];
    const ssize_t n = ::recv(clientFd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        dropClient(n == 0 ? "closed" : std::strerror(errno));
        return;
    }
    inbox_.insert(inbox_.end(), chunk, chunk + n);
    while (inbox_.size() >= keymsg::kHeaderSize) {
        const size_t length = keymsg::decodeHeader(inbox_.data()).totalLength;
        if (length < keymsg::kHeaderSize) {
            say("received a length below 20, " + std::to_string(inbox_.size()) +
                " bytes dropped");
            inbox_.clear();
            return;
        }
        if (inbox_.size() < length)
            return;
        logReceived(inbox_.data(), length);
        inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(length));
    }
}

bool Server::sendBytes(const std::vector<uint8_t>& bytes, const std::string& what)
{
    if (clientFd_ < 0) {
        say("no client, not sent: " + what);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(clientFd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            dropClient(std::strerror(errno));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    say("sent " + what);
    return true;
}

bool Server::advanceScript(int* waitMs)
{
    while (next_ < steps_.size()) {
        if (clientFd_ < 0)
            return true; // the script waits for a client
        const Step& step = steps_[next_];
        const int64_t now = nowMs();
        if (step.kind == Step::Sleep) {
            if (resumeAt_ == 0)
                resumeAt_ = now + step.ms;
            if (now < resumeAt_) {
                *waitMs = static_cast<int>(resumeAt_ - now);
                return true;
            }
            resumeAt_ = 0;
        } else if (step.kind == Step::Expect) {
            if (expectUntil_ < 0)
                expectUntil_ = now + step.ms;
            bool seen = false;
            for (size_t i = 0; i < receivedTypes_.size(); ++i) {
                if (receivedTypes_[i] == step.type) {
                    receivedTypes_.erase(receivedTypes_.begin() + static_cast<long>(i));
                    seen = true;
                    break;
                }
            }
            if (!seen && now < expectUntil_) {
                *waitMs = static_cast<int>(std::min<int64_t>(expectUntil_ - now, 100));
                return true;
            }
            if (!seen)
                say("expected type " + std::to_string(step.type) + " did not arrive");
            expectUntil_ = -1;
        } else if (step.kind == Step::Quit) {
            return false;
        } else {
            sendBytes(step.bytes, step.text);
        }
        ++next_;
        if (next_ == steps_.size())
            say("script done");
    }
    return true;
}

void Server::sendTerminalKey(const TermKey& key)
{
    if (key.code >= 0) {
        sendBytes(keymsg::encodeKey(static_cast<uint32_t>(key.code), 1),
                  "key " + std::to_string(key.code) + " (" + key.name + ")");
    } else {
        const std::vector<uint8_t> payload =
            key.eventType == keymsg::kTypeVolume ? std::vector<uint8_t>{} : std::vector<uint8_t>{1};
        sendBytes(keymsg::encode(static_cast<uint16_t>(key.eventType), payload), key.name);
    }
}

void Server::handleTerminalByte(uint8_t c)
{
    int input = c;
    if (escape_ == 1) {
        escape_ = c == '[' ? 2 : 0;
        return;
    }
    if (escape_ == 2) {
        escape_ = 0;
        input = 0x100 + c;
    } else if (c == 0x1b) {
        escape_ = 1;
        return;
    }
    if (input == 'q' || input == 3) {
        stopRequested = 1;
        return;
    }
    if (input >= '0' && input <= '9') {
        sendBytes(keymsg::encode(keymsg::kTypeBattery, {static_cast<uint8_t>(input - '0')}),
                  "battery " + std::string(1, static_cast<char>(input)));
        return;
    }
    for (const TermKey& key : kTermKeys) {
        if (key.input == input) {
            sendTerminalKey(key);
            return;
        }
    }
}

int Server::run(std::vector<Step> steps)
{
    steps_ = std::move(steps);
    if (!options_.logFile.empty()) {
        log_ = std::fopen(options_.logFile.c_str(), "a");
        if (log_ == nullptr) {
            std::fprintf(stderr, "keyserver: cannot open %s: %s\n", options_.logFile.c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    if (!listenNow())
        return 2;
    if (options_.keyboard) {
        say("keys: arrows, Enter OK, Backspace back, + - volume, p show playing, Space favourite,"
            " s stop, h home, m mute, r play mode, e eject, [ ] seek, l front-panel brightness,"
            " d backlight off, v volume window, 0-9 battery, ? help, q quit");
    }
    bool everConnected = false;
    while (!stopRequested) {
        int waitMs = 500;
        if (!advanceScript(&waitMs))
            break;
        pollfd fds[3];
        int count = 0;
        fds[count++] = {listenFd_, POLLIN, 0};
        const int clientIndex = clientFd_ >= 0 ? count : -1;
        if (clientFd_ >= 0)
            fds[count++] = {clientFd_, POLLIN, 0};
        const int keyboardIndex = options_.keyboard ? count : -1;
        if (options_.keyboard)
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        const int rc = ::poll(fds, static_cast<nfds_t>(count), waitMs);
        if (rc < 0 && errno != EINTR)
            break;
        if (rc <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            acceptClient();
            everConnected = true;
        }
        if (clientIndex >= 0 && (fds[clientIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            readClient();
        if (keyboardIndex >= 0 && (fds[keyboardIndex].revents & POLLIN)) {
            uint8_t c = 0;
            if (::read(STDIN_FILENO, &c, 1) == 1)
                handleTerminalByte(c);
            else
                options_.keyboard = false;
        }
        if (options_.once && everConnected && clientFd_ < 0)
            break;
    }
    dropClient("stand-in stopping");
    ::close(listenFd_);
    if (log_ != nullptr)
        std::fclose(log_);
    return 0;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: keyserver_standin [--port N] [--script FILE|-] [--keyboard] [--once]"
                 " [--log FILE]\n");
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const char* port = std::getenv("KEYSERVER_PORT")) {
        long v = 0;
        if (parseNumber(port, &v) && inRange(v, 0, 65535))
            options.port = static_cast<int>(v);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        if (arg == "--port" && value(&v) && parseNumber(v, &n) && inRange(n, 0, 65535)) {
            options.port = static_cast<int>(n);
        } else if (arg == "--script" && value(&v)) {
            options.script = v;
        } else if (arg == "--log" && value(&v)) {
            options.logFile = v;
        } else if (arg == "--keyboard") {
            options.keyboard = true;
        } else if (arg == "--once") {
            options.once = true;
        } else {
            usage();
            return 2;
        }
    }
    if (options.script.empty() && !options.keyboard && isatty(STDIN_FILENO))
        options.keyboard = true;
    if (options.keyboard && options.script == "-") {
        std::fprintf(stderr, "keyserver: the keyboard and a script on standard input exclude"
                             " each other\n");
        return 2;
    }

    std::vector<Step> steps;
    if (!options.script.empty()) {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (options.script != "-") {
            file.open(options.script);
            if (!file) {
                std::fprintf(stderr, "keyserver: cannot read %s\n", options.script.c_str());
                return 2;
            }
            in = &file;
        }
        std::string line;
        int lineNo = 0;
        while (std::getline(*in, line)) {
            ++lineNo;
            std::string error;
            if (!parseLine(line, &steps, &error)) {
                std::fprintf(stderr, "keyserver: script line %d: %s\n", lineNo, error.c_str());
                return 2;
            }
        }
    }

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (options.keyboard && isatty(STDIN_FILENO)) {
        tcgetattr(STDIN_FILENO, &savedTerminal);
        termios raw = savedTerminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        rawTerminal = true;
        std::atexit(restoreTerminal);
    }
    Server server(options);
    const int rc = server.run(std::move(steps));
    restoreTerminal();
    return rc;
}
