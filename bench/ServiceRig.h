// The real Sonvera binary on a board root of its own with the board
// library stand-in, and loopback clients of its control port.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchUtil.h"

namespace bench {

// CPU and memory of a process as /proc shows them.
struct ProcessSample {
    double wall = 0;        // monotonic seconds at the sample
    double statCpu = 0;     // utime + stime of /proc/<pid>/stat, seconds (clock ticks)
    double schedCpu = 0;    // sum of the threads' /proc/<pid>/task/*/schedstat, seconds
    long vmHwmKb = 0;       // VmHWM of /proc/<pid>/status
    long vmRssKb = 0;
    long rssAnonKb = 0;     // RssAnon: the process's own memory
    long rssFileKb = 0;     // RssFile: mapped files (code of the libraries)
};
bool sampleProcess(pid_t pid, ProcessSample& sample);

// Per thread: on-CPU seconds and the times it was scheduled in
// (/proc/<pid>/task/<tid>/schedstat), keyed by thread id.
struct ThreadSample {
    std::string name;
    double cpu = 0;
    unsigned long long slices = 0;
};
std::map<int, ThreadSample> sampleThreads(pid_t pid);

class Service {
public:
    // extraEnv: settings for the service (KORVEL_CAPTURE, ...). digitout:
    // the "digitout" value of the settings file (0 sends DSD as DSD, 1
    // converts it to PCM).
    Service(const std::map<std::string, std::string>& extraEnv, int digitout);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts the binary and waits until its control port answers. False with
    // why() set when it does not.
    bool start(int timeoutMs = 20000);
    // SIGTERM, then SIGKILL when it does not end in time.
    void stop();
    bool alive();

    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    // The scratch board root the service runs on (BOARD_ROOT).
    const std::string& boardRoot() const { return root_.path(); }
    const std::string& why() const { return why_; }
    std::string capturePath() const { return korvelDir_ + "/capture.bin"; }
    std::string logPath() const { return korvelDir_ + "/korvel.log"; }
    // CPU seconds the board stand-in spent inside its write calls (its own
    // recording work, inside the service's process); 0 before it wrote.
    double standInCpuSeconds() const;
    // Bytes the stand-in has received so far (the size of its capture).
    int64_t captureSize() const;
    std::string readCapture(int64_t from, int64_t bytes) const;

private:
    TempDir root_;
    std::string korvelDir_;
    std::map<std::string, std::string> env_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string why_;
};

struct Message {
    double time = 0;  // monotonic seconds at arrival
    std::string cmd;
    std::string msg;  // "msg" of a notification
    int result = 0;
    int state = 0;
    bool hasResult = false;
};

// One connection to the control port. A thread reads every frame; the
// messages are kept (when keep is true) for the waits below.
class Client {
public:
    explicit Client(bool keep = true) : keep_(keep) {}
    ~Client();
    bool connect(int port, int timeoutMs = 20000);
    void close();
    // Sends one frame: {"cmd": cmd, ...fields}. Returns the send time.
    double send(const std::string& cmd, const std::map<std::string, std::string>& strings = {},
                const std::map<std::string, double>& numbers = {});
    // Waits for the first message after index `from` for which match holds;
    // returns its index or -1 on time-out.
    template <typename Match>
    int waitFor(size_t from, Match match, int timeoutMs = 20000);
    // Waits for the reply to cmd (a message of that "cmd") after index from.
    int waitReply(size_t from, const std::string& cmd, int timeoutMs = 20000);
    int waitNotify(size_t from, const std::string& msg, int timeoutMs = 20000);
    size_t count();
    Message at(size_t index);
    std::vector<double> statusTimes();  // arrival times of every "query" record

private:
    void readLoop();

    bool keep_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Message> messages_;
    std::vector<double> statusTimes_;
};

template <typename Match>
int Client::waitFor(size_t from, Match match, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t next = from;
    for (;;) {
        for (; next < messages_.size(); ++next)
            if (match(messages_[next])) return static_cast<int>(next);
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; next < messages_.size(); ++next)
                if (match(messages_[next])) return static_cast<int>(next);
            return -1;
        }
    }
}

}  // namespace bench
