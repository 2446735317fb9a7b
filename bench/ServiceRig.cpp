#include "ServiceRig.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ControlCommand.h"

extern char** environ;

namespace bench {

namespace {

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reports.
// Returns 0 when any step fails.
int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool sampleProcess(pid_t pid, ProcessSample& sample) {
    sample.wall = wallSeconds();
    std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may itself hold spaces or ')', so the search runs
    // from the end. In "12 (a b) S 1" the last ')' is at index 7, and index 9 starts field 3, the
    // state.
    size_t close = stat.rfind(')');
    // An unreadable stat file gives an empty string and ends here, with only wall set in the
    // sample.
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    // The kernel counts utime and stime in clock ticks. At 100 ticks per second, 150 + 50 ticks
    // make 2.0 s.
    double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    sample.statCpu = (utime + stime) / tick;

    sample.schedCpu = 0;
    std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    // schedstat counts nanoseconds, much finer than ticks, but the task directory lists just the
    // threads that exist now. Time used by threads that have ended is missing from this sum.
    if (DIR* dir = opendir(taskDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string text = readWholeFile(taskDir + "/" + entry->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (sscanf(text.c_str(), "%llu", &ns) == 1) sample.schedCpu += ns / 1e9;
        }
        closedir(dir);
    }

    std::istringstream status(readWholeFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    // The values are in kB; stol skips the blanks before the number and stops at the unit. A field
    // whose line is absent keeps the value the caller passed in.
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) sample.vmHwmKb = std::stol(line.substr(6));
        if (line.rfind("VmRSS:", 0) == 0) sample.vmRssKb = std::stol(line.substr(6));
        if (line.rfind("RssAnon:", 0) == 0) sample.rssAnonKb = std::stol(line.substr(8));
        if (line.rfind("RssFile:", 0) == 0) sample.rssFileKb = std::stol(line.substr(8));
    }
    return true;
}

std::map<int, ThreadSample> sampleThreads(pid_t pid) {
    std::map<int, ThreadSample> threads;
    std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(taskDir.c_str());
    if (!dir) return threads;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string base = taskDir + "/" + entry->d_name;
        std::string text = readWholeFile(base + "/schedstat");
        unsigned long long ns = 0, waited = 0, slices = 0;
        // A thread may end between readdir and this read. Its text is then empty, the scan does
        // not yield three numbers and the thread is left out.
        if (sscanf(text.c_str(), "%llu %llu %llu", &ns, &waited, &slices) != 3) continue;
        ThreadSample sample;
        sample.name = readWholeFile(base + "/comm");
        while (!sample.name.empty() && sample.name.back() == '\n') sample.name.pop_back();
        sample.cpu = ns / 1e9;
        sample.slices = slices;
        threads[atoi(entry->d_name)] = sample;
    }
    closedir(dir);
    return threads;
}

// Lays out the directory tree and settings files and completes the environment, but starts
// nothing. BOARD_ROOT, SONVERA_PORT, KORVEL_OUTPUT_DIR and PLAYLIST_PATH replace values given in
// extraEnv, while a KORVEL_SPEED from the caller is kept.
Service::Service(const std::map<std::string, std::string>& extraEnv, int digitout)
    : root_("sonvera-bench-board"), env_(extraEnv) {
    namespace fs = std::filesystem;
    korvelDir_ = root_.file("korvel");
    fs::create_directories(korvelDir_);
    fs::create_directories(root_.file("work/libs/lib"));
    fs::create_directories(root_.file("root/zelk/playlist"));
    fs::create_directories(root_.file("var/run"));
    fs::create_directories(root_.file("usr/etc/plugin"));
    // A link that cannot be made is not reported here, whereas the create_directories calls above
    // throw on failure.
    std::error_code ignored;
    fs::create_symlink(std::string(SONVERA_BUILD_DIR) + "/lib/libkorvel.so",
                       root_.file("work/libs/lib/libkorvel.so"), ignored);
    std::ofstream(root_.file("root/zelk/setting.conf")) << "digitout " << digitout << "\n";
    std::ofstream(root_.file("root/zelk/volume")) << "70\n";
    port_ = freePort();
    env_["BOARD_ROOT"] = root_.path();
    env_["SONVERA_PORT"] = std::to_string(port_);
    env_["KORVEL_OUTPUT_DIR"] = korvelDir_;
    env_["PLAYLIST_PATH"] = root_.file("root/zelk/playlist");
    if (!env_.count("KORVEL_SPEED")) env_["KORVEL_SPEED"] = "1";
}

// The child is stopped in the destructor body, before the member root_ is destroyed and removes
// the directory the child works in.
Service::~Service() { stop(); }

double Service::standInCpuSeconds() const {
    FILE* f = fopen((korvelDir_ + "/cpu.txt").c_str(), "r");
    if (f == nullptr) return 0;
    double seconds = 0;
    if (fscanf(f, "%lf", &seconds) != 1) seconds = 0;
    fclose(f);
    return seconds;
}

bool Service::start(int timeoutMs) {
    std::vector<std::string> envText;
    // Inherited variables that env_ also sets are dropped, so each of its names reaches the child
    // with the value from env_ and not twice.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        if (!env_.count(key)) envText.push_back(entry);
    }
    for (const auto& [key, value] : env_) envText.push_back(key + "=" + value);
    // envp points into the strings of envText, so envText must not change from here until execve.
    // Building both before the fork also leaves the child no allocation to do.
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string binary = SONVERA_BINARY;
    std::string logFile = root_.file("service.log");

    pid_ = fork();
    if (pid_ < 0) {
        why_ = "fork failed";
        return false;
    }
    // In the child, both output streams go to service.log in the board root, emptied at each
    // start. This is a different file from the one logPath() names.
    if (pid_ == 0) {
        int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        chdir(root_.path().c_str());
        char* argv[] = {binary.data(), nullptr};
        execve(binary.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit skips the parent's exit handlers and stdio
        // buffers, which the child holds copies of.
        _exit(127);
    }
    // Each round first checks that the child still runs, then tries a connection and closes it at
    // once. So the service sees a short connection without data before the first Client. After a
    // time-out the child keeps running until stop() or the destructor.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!alive()) {
            why_ = "the Sonvera binary exits at once (no service start-up yet)";
            return false;
        }
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "the control port never answered";
    return false;
}

// More than a query: waitpid with WNOHANG returns 0 while the child runs and reaps it once it has
// ended. pid_ then becomes -1, so a later stop() cannot signal another process that got the same
// id.
bool Service::alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Service::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // 200 rounds of 50 ms give the service about 10 s to end after SIGTERM.
    for (int i = 0; i < 200; ++i) {
        if (!alive()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// A capture file that does not exist yet counts as 0 bytes.
int64_t Service::captureSize() const {
    struct stat info {};
    if (::stat(capturePath().c_str(), &info) != 0) return 0;
    return info.st_size;
}

// Returns fewer bytes than asked at the end of the file: with 100 bytes captured, from 90 and
// bytes 20 give 10. A file that cannot be opened gives an empty string. bytes must not be
// negative, as it becomes the size of the buffer.
std::string Service::readCapture(int64_t from, int64_t bytes) const {
    std::ifstream in(capturePath(), std::ios::binary);
    in.seekg(from);
    std::string data(static_cast<size_t>(bytes), '\0');
    in.read(data.data(), bytes);
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

Client::~Client() { close(); }

// Retries with a new socket every 20 ms until the deadline. Call close() before connecting again,
// because assigning to a std::thread that is still joinable terminates the program.
bool Client::connect(int port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            int one = 1;
            // Without Nagle's algorithm small frames leave at once, so its delay does not enter
            // the measured reply times.
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Set before the thread starts, since readLoop() ends as soon as it sees false.
            running_ = true;
            thread_ = std::thread([this] { readLoop(); });
            return true;
        }
        ::close(fd_);
        fd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// shutdown wakes the reading thread from poll, and the descriptor is closed after the join, so
// readLoop() cannot touch a number the system has handed out again. A second call does nothing,
// which lets the destructor follow an explicit close().
void Client::close() {
    running_ = false;
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

double Client::send(const std::string& cmd, const std::map<std::string, std::string>& strings,
                    const std::map<std::string, double>& numbers) {
    CControlCommand message;
    message.SetCmd(cmd);
    for (const auto& [key, value] : strings) message.SetString(key, value);
    for (const auto& [key, value] : numbers) {
        // Whole numbers are sent as integers and others as doubles: 3.0 goes out as 3, 0.5 stays
        // 0.5.
        if (value == static_cast<int>(value))
            message.SetInt(key, static_cast<int>(value));
        else
            message.SetDouble(key, value);
    }
    std::string frame = message.Serialize();
    // Taken before the write, so a reply's Message::time minus this value includes the cost of
    // sending. MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
    // SIGPIPE.
    double at = wallSeconds();
    ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    return at;
}

void Client::readLoop() {
    std::string pending;
    char buffer[16384];
    while (running_) {
        pollfd p{fd_, POLLIN, 0};
        // The 100 ms limit makes the loop look at running_ again even when nothing arrives.
        int ready = poll(&p, 1, 100);
        if (ready <= 0) continue;
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        // All frames completed by one recv share this arrival time.
        double now = wallSeconds();
        pending.append(buffer, static_cast<size_t>(n));
        for (;;) {
            // TCP keeps no frame borders, so bytes collect in pending until the 6-character end
            // mark is found. After "A--0--\nB--0" frame A is handled and "B--0" waits for the next
            // recv.
            size_t end = pending.find("--0--\n");
            if (end == std::string::npos) break;
            std::string frame = pending.substr(0, end + 6);
            pending.erase(0, end + 6);
            CControlCommand parsed;
            // The frame has already left pending, so one that does not parse is dropped and the
            // loop goes on with the next.
            if (parsed.Parse(frame) != 0) continue;
            Message message;
            message.time = now;
            message.cmd = parsed.GetCmd();
            message.msg = parsed.GetString("msg");
            // Kept apart from the value, so that a reply with result 0 can be told from a message
            // without a result.
            message.hasResult = parsed.HasKey("result");
            message.result = parsed.GetInt("result");
            message.state = parsed.GetInt("state");
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded even when keep_ is false. Such a client stores no messages, so count()
            // stays 0 and the waits run into their time-outs.
            if (message.cmd == "query") statusTimes_.push_back(now);
            if (keep_) messages_.push_back(message);
            cv_.notify_all();
        }
    }
}

// The search includes index from itself. Take count() before send() and pass it here: with 5
// messages stored, from = 5 begins at the first new one, even if the reply arrives before this
// call.
int Client::waitReply(size_t from, const std::string& cmd, int timeoutMs) {
    return waitFor(from, [&](const Message& m) { return m.cmd == cmd; }, timeoutMs);
}

int Client::waitNotify(size_t from, const std::string& msg, int timeoutMs) {
    return waitFor(from, [&](const Message& m) { return m.cmd == "notify" && m.msg == msg; },
                   timeoutMs);
}

size_t Client::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

// Returns a copy, because readLoop() may move the stored messages when it appends. An index out of
// range throws, and so does the -1 of a timed-out wait, which turns into a huge size_t.
Message Client::at(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.at(index);
}

std::vector<double> Client::statusTimes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statusTimes_;
}

}  // namespace bench
