// The real `frontpanel` program as a child process, driven from outside the
// way the board drives it: a loopback key server that writes the key
// server's messages, and the program's output read line by line with its
// frame log (FRONTPANEL_FRAME_LOG: one "frame drawn at <us> us: <classes>"
// line per repaint flushed to the X server, CLOCK_MONOTONIC). Plain C++ with
// threads: the end-to-end tests and the front-panel benchmark share it.
//
// Children die with the thread that started them (PR_SET_PDEATHSIG), so a
// crashed test leaves no program behind.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Microseconds of CLOCK_MONOTONIC, the clock of the program's frame log.
long long panelMonotonicUs();

// The board's key server on a loopback port: one front panel at a time, a
// new connection replaces the old. What the front panel sends is kept.
class PanelKeyServer {
public:
    PanelKeyServer() = default;
    ~PanelKeyServer();
    PanelKeyServer(const PanelKeyServer&) = delete;
    PanelKeyServer& operator=(const PanelKeyServer&) = delete;

    // Binds a free loopback port and starts accepting. False on failure.
    [[nodiscard]] bool listen();
    int port() const { return port_; }
    // Waits (bounded) until a front panel is connected.
    bool waitClient(int timeoutMs);
    // Connections accepted so far (a restarted front panel adds one).
    int connections();
    // Writes one key message (type 31, the code and state); the instant just
    // before the write (us), or -1 when no front panel is connected.
    long long key(uint32_t code, uint16_t state = 1);
    // Closes the connection of the current front panel.
    void dropClient();
    // Every byte the front panels sent, in order.
    std::string received();
    // Waits (bounded) until a message of that type arrived; its payload
    // (possibly empty) through `payload`. False on time-out.
    bool waitMessage(uint16_t type, int timeoutMs, std::string* payload = nullptr);

private:
    void acceptLoop();
    void readLoop(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    std::mutex mutex_;  // guards client_, connections_, readers_, received_
    int client_ = -1;
    int connections_ = 0;
    std::vector<std::pair<int, std::thread>> readers_;
    std::string received_;
};

struct PanelFrame {
    long long us = 0;
    std::string classes;
};

// One run of the program after another on the same board root.
class PanelProgram {
public:
    // board: BOARD_ROOT; display: DISPLAY (QT_QPA_PLATFORM xcb); the key
    // server's and the service's ports. `extraEnv` is added last.
    PanelProgram(std::string board, std::string display, int keyPort, int servicePort,
                 std::map<std::string, std::string> extraEnv = {});
    ~PanelProgram();
    PanelProgram(const PanelProgram&) = delete;
    PanelProgram& operator=(const PanelProgram&) = delete;

    // Starts the program (after stopping a previous run); the instant before
    // the fork (us), or -1. The output of the previous run is dropped.
    long long start();
    // SIGTERM, then SIGKILL after 20 s; the exit status (see waitExit).
    int stop();
    // Waits for the program to end by itself: its exit status, 128 + signal
    // when killed, -1 when it did not end in time (it is killed then) or was
    // not running.
    int waitExit(int timeoutMs);
    // True while the program runs (reaps it when it ended).
    bool running();
    pid_t pid() const { return pid_; }

    size_t frameCount();
    std::vector<PanelFrame> frames();
    // The output lines other than frames (the last one to two MiB).
    std::string log();
    bool sawLine(const std::string& text);
    // Lines so far (other than frames) containing text.
    int countLines(const std::string& text);
    // The first frame drawn after `afterUs` whose painted classes contain
    // `want` (any when empty) and differ from `ignore`; -1 when none within
    // timeoutMs.
    long long waitFrame(long long afterUs, const std::string& want, int timeoutMs,
                        const std::string& ignore = std::string());
    // Arrival (us) of the first output line after afterUs containing text;
    // -1 when none within timeoutMs.
    long long waitLine(long long afterUs, const std::string& text, int timeoutMs);
    // Waits until no frame other than those painting exactly `ignore` (the
    // tickers) was drawn for quietMs; false after timeoutMs.
    bool waitQuiet(int quietMs, int timeoutMs, const std::string& ignore = std::string());

private:
    void readLoop(int fd);
    void closeReader();

    std::string board_, display_;
    int keyPort_, servicePort_;
    std::map<std::string, std::string> extraEnv_;
    pid_t pid_ = -1;
    int status_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::atomic<long long> readerStopAtUs_{0};  // 0: read until the pipe ends
    std::mutex mutex_;  // guards frames_, log_ and lines_
    std::vector<PanelFrame> frames_;
    std::string log_;
    std::vector<std::pair<long long, std::string>> lines_;  // arrival us, text
};

// Lays out what the front panel needs on a board root beside the service's:
// the board pictures and label table, the board-script stand-ins, the sample
// library on "usb1" (tagged FLAC, a CUE album, a DSF file, a playlist), a USB
// stick and a wired link as the board scripts report them, the backlight and
// frame-buffer files and the front panel's settings (appended to what the
// settings file already holds). False with `why` set when a step fails.
bool layOutPanelBoard(const std::string& board, std::string* why);

// Key codes of the board's front-panel keys and remote.
namespace panelkeys {
constexpr uint32_t kOk = 10;
constexpr uint32_t kBack = 27;
constexpr uint32_t kSleep = 80;
constexpr uint32_t kUp = 128;
constexpr uint32_t kDown = 129;
constexpr uint32_t kLeft = 130;
constexpr uint32_t kRight = 131;
constexpr uint32_t kVolumeDown = 105;
constexpr uint32_t kVolumeUp = 107;
} // namespace panelkeys
