// The front panel as a person meets it, timed from outside: the real
// `frontpanel` on a private Xvfb, its keys from a loopback key server in this
// program (the stand-in's message format, written at a known instant), the
// real Sonvera with the FPGA board stand-in, all in one scratch board root.
//
// "Drawn" is the program's own frame log (FRONTPANEL_FRAME_LOG): one line with
// the CLOCK_MONOTONIC time after the paint events of a repaint were delivered
// and the window flushed to the X server. The same clock is read here, so a
// key's latency is its frame's time minus the instant its message was written.
//
//   FRONTPANEL_BENCH_DEBUG=1   copies the program's output to standard error
//   FRONTPANEL_BENCH_KEYS=N    keys per screen (default 40)
#include "AudioFixtures.h"
#include "BenchUtil.h"
#include "KeyMessageFrame.h"
#include "ServiceRig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kFrameTargetMs = 16.0;
constexpr double kStartTargetMs = 1000.0;
constexpr double kFirstByteTargetMs = 150.0;
constexpr int kBigFolderEntries = 10000;

// Microseconds of CLOCK_MONOTONIC, the clock of the program's frame log.
long long monotonicUs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool debug() { return std::getenv("FRONTPANEL_BENCH_DEBUG") != nullptr; }

int keysPerScreen() {
    const char* v = std::getenv("FRONTPANEL_BENCH_KEYS");
    const int n = v ? std::atoi(v) : 40;
    return n > 0 ? n : 40;
}

int run(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += "'" + a + "' ";
    line += debug() ? "" : ">/dev/null 2>&1";
    return std::system(line.c_str());
}

// A private X server; Xvfb picks its display number itself (-displayfd).
class Xvfb {
public:
    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x480x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (pid_ < 0 || number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The board's key server on a loopback port: one front panel at a time, a
// new connection replaces the old; what the front panel sends is drained.
class KeyServer {
public:
    bool listen() {
        listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listenFd_, 4) != 0)
            return false;
        socklen_t length = sizeof address;
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { acceptLoop(); });
        return true;
    }
    ~KeyServer() {
        stop_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ >= 0) ::close(client_);
    }
    int port() const { return port_; }
    bool waitClient(int timeoutMs) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (client_ >= 0) return true;
            }
            sleepMs(10);
        }
        return false;
    }
    // Writes one key message; the instant just before the write (us), or -1.
    long long key(uint32_t code) {
        const std::vector<uint8_t> frame = keymsg::encodeKey(code, 1);
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ < 0) return -1;
        const long long t = monotonicUs();
        if (::send(client_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
            return -1;
        return t;
    }
    void dropClient() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ >= 0) ::close(client_);
        client_ = -1;
    }

private:
    void acceptLoop() {
        while (!stop_) {
            int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread([fd] {  // drains what the front panel sends
                char buffer[512];
                while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
            }).detach();
            std::lock_guard<std::mutex> lock(mutex_);
            if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
            client_ = fd;
        }
    }

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;  // guards client_
    int client_ = -1;
};

struct Frame {
    long long us = 0;
    std::string classes;
};

// The front-panel program as a child with its output read line by line.
class FrontPanel {
public:
    FrontPanel(const std::string& board, const std::string& display, int keyPort, int servicePort)
        : board_(board), display_(display), keyPort_(keyPort), servicePort_(servicePort) {}
    ~FrontPanel() { stop(); }

    // Starts the program; the instant before the fork (us), or -1.
    long long start() {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key != "DISPLAY" && key != "QT_QPA_PLATFORM" && key != "PATH" && key != "BOARD_ROOT")
                env.push_back(entry);
        }
        const char* path = std::getenv("PATH");
        env.push_back("PATH=" + board_ + "/usr/local/sbin:" + (path ? path : "/usr/bin:/bin"));
        env.push_back("BOARD_ROOT=" + board_);
        env.push_back("DISPLAY=" + display_);
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("KEYSERVER_PORT=" + std::to_string(keyPort_));
        env.push_back("SONVERA_PORT=" + std::to_string(servicePort_));
        env.push_back("FRONTPANEL_FRAME_LOG=1");
        env.push_back("FRONTPANEL_SHUTDOWN_PAUSE_MS=0");
        std::vector<char*> envp;
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string binary = std::string(SONVERA_BUILD_DIR) + "/bin/frontpanel";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        const long long t0 = monotonicUs();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            if (chdir(board_.c_str()) != 0) _exit(126);
            char* argv[] = {binary.data(), nullptr};
            execve(binary.c_str(), argv, envp.data());
            _exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return -1;
        }
        out_ = fds[0];
        reader_ = std::thread([this] { readLoop(); });
        return t0;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            bool ended = false;
            for (int i = 0; i < 500 && !ended; ++i) {
                ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
                if (!ended) sleepMs(10);
            }
            if (!ended) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    pid_t pid() const { return pid_; }
    size_t frameCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }
    std::vector<Frame> frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    bool sawLine(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_.find(text) != std::string::npos;
    }
    std::string log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    // The first frame drawn after `afterUs` whose painted classes contain
    // `want` (any when empty); -1 when none within timeoutMs.
    long long waitFrame(long long afterUs, const std::string& want, int timeoutMs,
                        const std::string& ignore = std::string()) {
        const long long deadline = monotonicUs() + timeoutMs * 1000LL;
        while (monotonicUs() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const Frame& f : frames_)
                    if (f.us > afterUs && (want.empty() || f.classes.find(want) != std::string::npos) &&
                        (ignore.empty() || f.classes != ignore))
                        return f.us;
            }
            sleepMs(1);
        }
        return -1;
    }
    // Arrival (us) of the first output line after afterUs containing text;
    // -1 when none within timeoutMs.
    long long waitLine(long long afterUs, const std::string& text, int timeoutMs) {
        const long long deadline = monotonicUs() + timeoutMs * 1000LL;
        while (monotonicUs() < deadline) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& [us, line] : lines_)
                    if (us > afterUs && line.find(text) != std::string::npos) return us;
            }
            sleepMs(1);
        }
        return -1;
    }
    // Waits until no frame other than those of `ignore` (the tickers) was
    // drawn for quietMs; false after timeoutMs.
    bool waitQuiet(int quietMs, int timeoutMs, const std::string& ignore = std::string()) {
        const long long deadline = monotonicUs() + timeoutMs * 1000LL;
        while (monotonicUs() < deadline) {
            long long last = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const Frame& f : frames_)
                    if (ignore.empty() || f.classes != ignore) last = std::max(last, f.us);
            }
            if (monotonicUs() - last > quietMs * 1000LL) return true;
            sleepMs(20);
        }
        return false;
    }

    // Waits until the program is settled: no frame for quietMs and at most
    // 1% of a core above its idle share (idleShare, a fraction of a core)
    // used over that time (a listing on the window's thread draws nothing
    // while it runs); false after timeoutMs.
    bool waitSettled(int quietMs, int timeoutMs, double idleShare = 0) {
        const long long deadline = monotonicUs() + timeoutMs * 1000LL;
        std::vector<std::pair<long long, double>> cpu;  // us, CPU seconds
        while (monotonicUs() < deadline) {
            bench::ProcessSample sample;
            if (!bench::sampleProcess(pid_, sample)) return false;
            const long long now = monotonicUs();
            cpu.emplace_back(now, sample.schedCpu);
            long long last = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!frames_.empty()) last = frames_.back().us;
            }
            size_t from = 0;
            while (from + 1 < cpu.size() && now - cpu[from + 1].first >= quietMs * 1000LL) ++from;
            const bool spanned = now - cpu[from].first >= quietMs * 1000LL;
            const double used = sample.schedCpu - cpu[from].second;
            if (spanned && now - last > quietMs * 1000LL && used < quietMs / 1000.0 * (idleShare + 0.01)) return true;
            sleepMs(20);
        }
        return false;
    }

private:
    void readLoop() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return;
            if (debug() && ::write(STDERR_FILENO, buffer, static_cast<size_t>(n)) < 0) {
            }
            pending.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                std::lock_guard<std::mutex> lock(mutex_);
                long long us = 0;
                char classes[512] = "";
                const size_t at = line.find("frame drawn at ");
                if (at != std::string::npos &&
                    std::sscanf(line.c_str() + at, "frame drawn at %lld us: %511s", &us, classes) >= 1) {
                    frames_.push_back({us, classes});
                } else if (log_.size() < (1u << 20)) {
                    log_ += line + "\n";
                    lines_.emplace_back(monotonicUs(), line);
                }
            }
        }
    }

    std::string board_, display_;
    int keyPort_, servicePort_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex mutex_;  // guards frames_ and log_
    std::vector<Frame> frames_;
    std::string log_;
    std::vector<std::pair<long long, std::string>> lines_;  // arrival us, text
};

struct Stats {
    std::vector<double> ms;
    int lost = 0;  // keys after which nothing was drawn within a second
    double median() const {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Sends each key and times it to the first frame after it (that paints
// `want`, when given), letting the screen settle between keys.
Stats timeKeys(KeyServer& keys, FrontPanel& panel, const std::vector<uint32_t>& codes,
               const std::string& want, const std::string& tickers) {
    Stats stats;
    for (uint32_t code : codes) {
        panel.waitQuiet(150, 3000, tickers);
        const long long sent = keys.key(code);
        const long long drawn = sent < 0 ? -1 : panel.waitFrame(sent, want, 1000, tickers);
        if (drawn < 0) {
            ++stats.lost;
            continue;
        }
        stats.ms.push_back((drawn - sent) / 1000.0);
    }
    return stats;
}

void progress(const char* what) { std::fprintf(stderr, "frontpanel_bench: %s\n", what); }

void addKeyFigures(const std::string& screen, const Stats& s) {
    if (s.ms.empty()) {
        bench::addFigure({"key to painted screen", screen, "not measured: no frame followed any key",
                          "<= 16 ms", "MISSED"});
        return;
    }
    const bool ok = s.worst() <= kFrameTargetMs;
    bench::addFigure({"key to painted screen", screen,
                      bench::format("median %.2f ms, worst %.2f ms (%zu keys%s)", s.median(), s.worst(),
                                    s.ms.size(),
                                    s.lost ? bench::format(", %d more drew nothing in 1 s", s.lost).c_str() : ""),
                      "<= 16 ms each", ok ? "ok" : "MISSED"});
}

// CPU share of one core the process used over seconds.
double cpuShare(pid_t pid, double seconds) {
    bench::ProcessSample a, b;
    if (!bench::sampleProcess(pid, a)) return -1;
    sleepMs(static_cast<int>(seconds * 1000));
    if (!bench::sampleProcess(pid, b)) return -1;
    return (b.schedCpu - a.schedCpu) / (b.wall - a.wall) * 100.0;
}

// The per-thread split of the CPU the process used over seconds.
std::string threadSplit(pid_t pid, double seconds) {
    auto a = bench::sampleThreads(pid);
    sleepMs(static_cast<int>(seconds * 1000));
    auto b = bench::sampleThreads(pid);
    std::string text;
    for (const auto& [tid, sample] : b) {
        const double before = a.count(tid) ? a[tid].cpu : 0;
        const double share = (sample.cpu - before) / seconds * 100.0;
        if (share >= 0.05) text += bench::format("%s %.2f%%, ", sample.name.c_str(), share);
    }
    if (text.size() > 2) text.resize(text.size() - 2);
    return text.empty() ? "none above 0.05%" : text;
}

// The board root the front panel needs beside the service's: pictures,
// label table, board-script stand-ins, the sample library and a folder of
// kBigFolderEntries tracks (hard links of one tagged WAV) on "usb1".
bool layOutBoard(const std::string& board) {
    const std::string src = SONVERA_SOURCE_DIR;
    const std::string bin = std::string(SONVERA_BUILD_DIR) + "/bin";
    if (run({bin + "/make_board_images", board, src + "/platform/boardimages/labeltext"}) != 0) return false;
    if (run({"sh", src + "/platform/board/install.sh", board}) != 0) return false;
    if (run({"bash", src + "/scripts/make-sample-library.sh", board + "/storage/usb1"}) != 0) return false;
    fs::create_directories(board + "/run/shm");
    fs::create_directories(board + "/sys/devices/backlight.2/backlight/backlight.2");
    fs::create_directories(board + "/dev");
    std::ofstream(board + "/run/shm/usb") << "usb1\n";
    std::ofstream(board + "/run/shm/eth0");
    std::ofstream(board + "/sys/devices/backlight.2/backlight/backlight.2/brightness");
    std::ofstream(board + "/dev/fb0");
    std::ofstream(board + "/root/zelk/setting.conf", std::ios::app) << "light 4\nvolumn 40\nlanguage 1\n";
    const std::string big = board + "/storage/usb1/A 10000 tracks";
    fs::create_directories(big);
    const std::string first = big + "/00000 track.wav";
    // 60 s a track: the now-playing screen ticks through the whole run.
    fixtures::writeWav(first, fixtures::pcm(44100, 2, 16, 44100 * 60),
                       {{"INAM", "Track"}, {"IART", "Artist"}, {"IPRD", "Album"}});
    for (int i = 1; i < kBigFolderEntries; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/%05d track.wav", i);
        if (::link(first.c_str(), (big + name).c_str()) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

int main() {
    std::fprintf(stderr, "frontpanel_bench: setting up the board...\n");
    bench::Service service({}, 0);
    const std::string board = service.boardRoot();
    if (!layOutBoard(board)) {
        std::fprintf(stderr, "frontpanel_bench: cannot lay out the board root\n");
        return 1;
    }
    if (!service.start()) {
        std::fprintf(stderr, "frontpanel_bench: %s\n", service.why().c_str());
        return 1;
    }
    Xvfb xvfb;
    if (!xvfb.start()) {
        bench::addFigure({"front panel", "everything", "not measured: Xvfb does not start", "", ""});
        bench::printFigures("front panel");
        return 1;
    }
    KeyServer keys;
    if (!keys.listen()) return 1;

    progress("start-up, cold and warm");
    // Start-up: the first run on the fresh board root is the cold one (no
    // databases, no metadata cache yet); the later ones are warm.
    std::vector<double> warm;
    double cold = -1;
    for (int i = 0; i < 6; ++i) {
        keys.dropClient();
        FrontPanel panel(board, xvfb.display(), keys.port(), service.port());
        const long long t0 = panel.start();
        const long long drawn = t0 < 0 ? -1 : panel.waitFrame(t0, "", 30000);
        if (drawn >= 0 && i == 0) cold = (drawn - t0) / 1000.0;
        if (drawn >= 0 && i > 0) warm.push_back((drawn - t0) / 1000.0);
        if (i == 0 && drawn < 0) std::fprintf(stderr, "%s", panel.log().c_str());
        panel.waitQuiet(300, 5000);
        panel.stop();
    }
    if (cold < 0) {
        bench::addFigure({"start-up to the first drawn home screen", "cold", "not measured: nothing drawn in 30 s",
                          "< 1 s", "MISSED"});
    } else {
        bench::addFigure({"start-up to the first drawn home screen", "cold (fresh board root)",
                          bench::format("%.0f ms", cold), "< 1000 ms", cold < kStartTargetMs ? "ok" : "MISSED"});
    }
    if (!warm.empty()) {
        Stats s{warm, 0};
        bench::addFigure({"start-up to the first drawn home screen", bench::format("warm (%zu runs)", warm.size()),
                          bench::format("median %.0f ms, worst %.0f ms", s.median(), s.worst()), "< 1000 ms",
                          s.worst() < kStartTargetMs ? "ok" : "MISSED"});
    }

    // One session through the screens.
    keys.dropClient();
    FrontPanel panel(board, xvfb.display(), keys.port(), service.port());
    const long long t0 = panel.start();
    if (t0 < 0 || !keys.waitClient(30000) || panel.waitFrame(t0, "", 30000) < 0) {
        std::fprintf(stderr, "frontpanel_bench: the front panel does not come up:\n%s", panel.log().c_str());
        bench::printFigures("front panel");
        return 1;
    }
    panel.waitQuiet(1000, 10000);
    const pid_t pid = panel.pid();
    progress("idle CPU, home-menu keys");
    const double idle = cpuShare(pid, 10.0);
    bench::addFigure({"front-panel CPU", "idle on the home menu (10 s)", bench::format("%.2f%% of a core", idle),
                      "", ""});
    bench::addFigure({"front-panel CPU", "    per thread", threadSplit(pid, 5.0), "", ""});

    bench::ProcessSample home;
    bench::sampleProcess(pid, home);
    bench::addFigure({"front-panel memory", "on the home menu (VmHWM)",
                      bench::format("%.1f MiB (own %.1f MiB)", home.vmHwmKb / 1024.0, home.rssAnonKb / 1024.0),
                      "", ""});
    const int n = keysPerScreen();
    std::vector<uint32_t> homeKeys;
    for (int i = 0; i < n; ++i) homeKeys.push_back(i % 8 < 4 ? 131 : 130);  // right x4, left x4
    addKeyFigures("home menu (right, left)", timeKeys(keys, panel, homeKeys, "", ""));

    // Storage, the device, the big folder (the first entry of the device).
    panel.waitQuiet(300, 5000);
    for (uint32_t code : {10u, 10u}) {
        keys.key(code);
        panel.waitSettled(500, 20000, idle / 100);
    }
    // OK on the folder: the listing runs, then its first page is drawn.
    // Cold the first time (no metadata cached), then back and in again warm.
    progress("the 10000-entry folder");
    for (const char* pass : {"cold", "warm"}) {
        if (std::strcmp(pass, "warm") == 0) {
            keys.key(27);
            panel.waitSettled(500, 20000, idle / 100);
        }
        const long long opened = keys.key(10);
        const bool settled = panel.waitSettled(500, 60000, idle / 100);
        const std::vector<Frame> drawnFrames = panel.frames();
        const long long drawn =
            settled && !drawnFrames.empty() && drawnFrames.back().us > opened ? drawnFrames.back().us : -1;
        bench::addFigure({"10000-entry folder", bench::format("OK to its first page drawn, %s", pass),
                          drawn < 0 ? bench::format("not measured: not settled in 60 s (%.0f%% of a core at the end)",
                                                    cpuShare(panel.pid(), 1.0))
                                    : bench::format("%.0f ms (the window takes no key meanwhile)",
                                                    (drawn - opened) / 1000.0),
                          "", ""});
    }
    bench::ProcessSample memory;
    bench::sampleProcess(pid, memory);
    bench::addFigure({"front-panel memory", "peak (VmHWM) with the 10000-entry folder listed",
                      bench::format("%.1f MiB (RSS %.1f MiB, own %.1f MiB)", memory.vmHwmKb / 1024.0,
                                    memory.vmRssKb / 1024.0, memory.rssAnonKb / 1024.0),
                      "", ""});
    std::vector<uint32_t> folderKeys;
    for (int i = 0; i < n; ++i) folderKeys.push_back(i < n * 3 / 4 ? 129 : 128);  // down, then up
    folderKeys.push_back(128);  // up past the top
    addKeyFigures("10000-entry folder (down, up)", timeKeys(keys, panel, folderKeys, "", ""));

    progress("OK on a track, the now-playing screen");
    // OK on the selected track to the first byte at the FPGA stand-in.
    panel.waitQuiet(300, 5000);
    const double before = bench::wallSeconds();
    double firstByte = -1;
    const int64_t captured = service.captureSize();
    keys.key(10);
    while (bench::wallSeconds() - before < 10) {
        if (service.captureSize() > captured) {
            firstByte = (bench::wallSeconds() - before) * 1000.0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (firstByte < 0)
        bench::addFigure({"OK on a track", "to the first byte at the FPGA stand-in", "not measured: nothing reached it in 10 s",
                          "< 150 ms", "MISSED"});
    else
        bench::addFigure({"OK on a track", "to the first byte at the FPGA stand-in", bench::format("%.1f ms", firstByte),
                          "< 150 ms", firstByte < kFirstByteTargetMs ? "ok" : "MISSED"});

    // The now-playing screen: what its ticks paint, its CPU, then the volume
    // keys (their overlay).
    sleepMs(3000);
    const size_t tickStart = panel.frameCount();
    const double playing = cpuShare(pid, 10.0);
    std::vector<Frame> ticking = panel.frames();
    ticking.erase(ticking.begin(), ticking.begin() + static_cast<long>(std::min(tickStart, ticking.size())));
    const std::string tickers = ticking.empty() ? std::string() : ticking.back().classes;
    bench::addFigure({"front-panel CPU", "now-playing screen ticking (10 s)",
                      bench::format("%.2f%% of a core, %zu frames (%s)", playing, ticking.size(),
                                    tickers.empty() ? "none" : tickers.c_str()),
                      "", ""});
    bench::addFigure({"front-panel CPU", "    per thread", threadSplit(pid, 5.0), "", ""});
    std::vector<uint32_t> playKeys;
    for (int i = 0; i < n; ++i) playKeys.push_back(i % 2 ? 105 : 107);  // volume up, down
    addKeyFigures("now-playing (volume up, down)", timeKeys(keys, panel, playKeys, "", tickers));
    bench::sampleProcess(pid, memory);
    bench::addFigure({"front-panel memory", "peak (VmHWM) at the end", bench::format("%.1f MiB", memory.vmHwmKb / 1024.0),
                      "", ""});
    panel.stop();
    bench::printFigures("front panel (frontpanel on Xvfb, keys over TCP)");
    return 0;
}
