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
// The key server, the program runner and the X server are the end-to-end
// tests' (tests/frontpanel/support: PanelProgram, XvfbDisplay).
//
//   FRONTPANEL_BENCH_DEBUG=1   copies the program's output to standard error
//   FRONTPANEL_BENCH_KEYS=N    keys per screen (default 40)
#include "AudioFixtures.h"
#include "BenchUtil.h"
#include "PanelProgram.h"
#include "ServiceRig.h"
#include "XvfbDisplay.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kFrameTargetMs = 16.0;
constexpr double kStartTargetMs = 1000.0;
constexpr double kFirstByteTargetMs = 150.0;
constexpr int kBigFolderEntries = 10000;

long long monotonicUs() { return panelMonotonicUs(); }

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int keysPerScreen() {
    const char* v = std::getenv("FRONTPANEL_BENCH_KEYS");
    const int n = v ? std::atoi(v) : 40;
    return n > 0 ? n : 40;
}

using KeyServer = PanelKeyServer;
using FrontPanel = PanelProgram;
using Frame = PanelFrame;

// Waits until the program is settled: no frame for quietMs and under
// 1% of a core used over that time (a listing on the window's thread
// draws nothing while it runs); false after timeoutMs.
bool waitSettled(FrontPanel& panel, int quietMs, int timeoutMs) {
    const long long deadline = monotonicUs() + timeoutMs * 1000LL;
    std::vector<std::pair<long long, double>> cpu;  // us, CPU seconds
    while (monotonicUs() < deadline) {
        bench::ProcessSample sample;
        if (!bench::sampleProcess(panel.pid(), sample)) return false;
        const long long now = monotonicUs();
        cpu.emplace_back(now, sample.schedCpu);
        const std::vector<Frame> drawn = panel.frames();
        const long long last = drawn.empty() ? 0 : drawn.back().us;
        size_t from = 0;
        while (from + 1 < cpu.size() && now - cpu[from + 1].first >= quietMs * 1000LL) ++from;
        const bool spanned = now - cpu[from].first >= quietMs * 1000LL;
        const double used = sample.schedCpu - cpu[from].second;
        if (spanned && now - last > quietMs * 1000LL && used < quietMs / 1000.0 * 0.01) return true;
        sleepMs(20);
    }
    return false;
}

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

// The board root the front panel needs beside the service's (see
// layOutPanelBoard) and a folder of kBigFolderEntries tracks (hard links of
// one tagged WAV) on "usb1".
bool layOutBoard(const std::string& board) {
    std::string why;
    if (!layOutPanelBoard(board, &why)) {
        std::fprintf(stderr, "frontpanel_bench: %s\n", why.c_str());
        return false;
    }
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
    XvfbDisplay xvfb(800, 480);
    if (!xvfb.ok()) {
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
        FrontPanel panel(board, xvfb.display().toStdString(), keys.port(), service.port());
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
    FrontPanel panel(board, xvfb.display().toStdString(), keys.port(), service.port());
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
        waitSettled(panel, 500, 20000);
    }
    // OK on the folder: the listing runs, then its first page is drawn.
    // Cold the first time (no metadata cached), then back and in again warm.
    progress("the 10000-entry folder");
    for (const char* pass : {"cold", "warm"}) {
        if (std::strcmp(pass, "warm") == 0) {
            keys.key(27);
            waitSettled(panel, 500, 20000);
        }
        const long long opened = keys.key(10);
        const bool settled = waitSettled(panel, 500, 60000);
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
