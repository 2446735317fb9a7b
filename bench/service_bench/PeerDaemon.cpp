// The service beside a peer daemon: Debian's mpd playing the same FLAC files
// into its null output in real-time sync, CPU and memory side by side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ServiceBench.h"

namespace servicebench {

namespace {

// The label that groups this comparison's figures; the "not measured" lines carry it too, so a
// failed row shows up under the same heading.
constexpr const char* kPeer =
    "peer: Sonvera beside Debian's mpd (null output in real-time sync), same FLAC files";
// Subtracted from the service's peak memory before the memory verdict, so it has to follow any
// change of the real buffer size.
constexpr double kRingBufferMb = 32.0;  // the service's fixed ring buffer
// Goes into mpd.conf and is later subtracted from mpd's peak: 4096 KiB / 1024 = 4.0 MB.
constexpr int kPeerBufferKb = 4096;     // mpd's audio_buffer_size, set explicitly

// mpd on a Unix socket of its own (so that absolute file paths may be
// added), its null output paced in real time.
class Mpd {
public:
    // Keeps only a reference, so the directory must outlive this object; measurePeer declares it
    // first, which destroys it last.
    explicit Mpd(const bench::TempDir& dir) : dir_(dir) {}
    ~Mpd() { stop(); }

    // Writes the configuration, forks mpd, then connects to its socket and reads the greeting. On
    // false, why() holds the reason, and a child that is still running is ended by the destructor
    // through stop().
    bool start() {
        const std::string conf = dir_.file("mpd.conf");
        socket_ = dir_.file("mpd.socket");
        FILE* f = fopen(conf.c_str(), "w");
        if (f == nullptr) return fail("cannot write mpd.conf");
        fprintf(f,
                "bind_to_address \"%s\"\n"
                "db_file \"%s\"\n"
                "music_directory \"%s\"\n"
                "audio_buffer_size \"%d\"\n"
                "audio_output {\n  type \"null\"\n  name \"null\"\n  sync \"yes\"\n}\n",
                socket_.c_str(), dir_.file("mpd.db").c_str(), dir_.path().c_str(), kPeerBufferKb);
        fclose(f);
        // mpd dies with the benchmark: a crashed run leaves no daemon behind.
        const pid_t parent = getpid();
        // The parent's pid is taken before the fork so that the child has a value to compare its
        // own parent with.
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal covers only a parent that dies after the prctl call. Had it died
            // earlier, the child would already have another parent, and it leaves here instead of
            // running on alone.
            if (getppid() != parent) _exit(125);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("mpd", "mpd", "--no-daemon", conf.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec failed. _exit skips the stdio flush, which would otherwise
            // write the benchmark's buffered output a second time.
            _exit(127);
        }
        if (pid_ < 0) return fail("fork failed");
        // Up to 200 tries with 50 ms between them give mpd about 10 s to create its socket.
        for (int i = 0; i < 200 && fd_ < 0; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // The child has been reaped, so its pid may be reused; clearing it keeps stop()
                // from signalling an unrelated process.
                pid_ = -1;
                return fail("mpd ended at start (not installed? scripts/bench.sh installs it)");
            }
            // Each try takes a new socket, since a socket's state after a failed connect is
            // unspecified.
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socket_.c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
                fd_ = fd;
            else
                ::close(fd);
            if (fd_ < 0) sleepMs(50);
        }
        if (fd_ < 0) return fail("mpd did not listen");
        std::string greeting;
        // fail() returns false, so the right-hand side only records the reason and the result
        // stays false.
        return readReply(greeting) || fail("no greeting from mpd");
    }
    // Sends one command line; true on "OK".
    bool command(const std::string& line) {
        std::string reply;
        std::string out = line + "\n";
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // would end the benchmark. A short send counts as failure too.
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            return false;
        return readReply(reply);
    }
    // Resets both members to -1, so a second call, such as the destructor's after an explicit
    // stop, does nothing.
    void stop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            // waitpid returns 0 while mpd still runs, so this waits at most 100 x 50 ms = 5 s for
            // a normal end after SIGTERM.
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) sleepMs(50);
            // If the loop has already reaped the child, this call returns -1 rather than 0 and the
            // SIGKILL is skipped.
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    const std::string& why() const { return why_; }

private:
    bool fail(const std::string& why) {
        why_ = why;
        return false;
    }
    // Collects bytes until an "OK" is followed by a newline, so a reply split over several reads
    // is handled. The greeting, "OK MPD" and a version, passes the same test as a plain "OK".
    // "ACK", a closed connection or 10 s without a full reply give false.
    bool readReply(std::string& reply) {
        reply.clear();
        char buf[4096];
        double deadline = bench::wallSeconds() + 10;
        while (bench::wallSeconds() < deadline) {
            size_t ok = reply.rfind("OK");
            if (reply.find("ACK") != std::string::npos) return false;
            if (ok != std::string::npos && reply.find('\n', ok) != std::string::npos) return true;
            pollfd p {fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the loop condition, so the deadline is
            // checked at least about every 200 ms while mpd is silent.
            if (poll(&p, 1, 200) <= 0) continue;
            ssize_t n = recv(fd_, buf, sizeof(buf), 0);
            if (n <= 0) return false;
            reply.append(buf, static_cast<size_t>(n));
        }
        return false;
    }

    const bench::TempDir& dir_;
    std::string socket_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string why_;
};

// NAN marks a value not yet taken; it carries through arithmetic, so a ratio made from it is NAN
// as well.
struct Usage {
    double cpuPercent = NAN;  // schedstat, % of one core
    double peakMb = NAN;      // VmHWM
};

// CPU over the span and the peak memory after it.
bool usageOver(pid_t pid, double span, Usage& usage) {
    // Blocks the caller for the whole span and leaves usage untouched when either sample fails.
    bench::ProcessSample a, b;
    if (!bench::sampleProcess(pid, a)) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    if (!bench::sampleProcess(pid, b)) return false;
    // Divides by the measured wall time, as the sleep may last longer than asked. 0.05 s of CPU
    // over 10 s gives 0.5 %.
    usage.cpuPercent = (b.schedCpu - a.schedCpu) / (b.wall - a.wall) * 100;
    // VmHWM is the high-water mark of the process's whole life, so memory used while starting up
    // counts too.
    usage.peakMb = b.vmHwmKb / 1024.0;
    return true;
}

} // namespace

// Measures the service and then mpd for each file, one after the other. Any failure reports its
// reason and moves on to the next file, so a ratio is computed only when both sides have figures.
void measurePeer(const Media& media) {
    const double span = spanSeconds();
    struct Row {
        const char* name;
        const std::string* file;
        double targetRatio;
    } rows[] = {
        {"FLAC 16/44.1", &media.toneFlac44, 2.0},
        {"FLAC 24/192", &media.toneFlac192, 1.0},
    };
    for (const Row& row : rows) {
        const std::string name = bench::format("%s, %.0f s", row.name, span);
        // Ours, the stand-in's work inside its calls left out.
        Usage ours;
        // Declared outside the block because the thread lines are printed after the service object
        // is gone, below the comparison.
        std::vector<std::string> threads;
        {
            Service service({{"KORVEL_CAPTURE", "0"}}, 1);
            Client client;
            if (!service.start() || !registerClient(client, service.port(), "bench")) {
                notMeasured(kPeer, name, "Sonvera did not start: " + service.why());
                continue;
            }
            // Noted before the play request, so a "playing" notice that arrives at once is still
            // found by the wait.
            size_t from = client.count();
            sendPlay(client, *row.file);
            if (client.waitNotify(from, "playing", 20000) < 0) {
                notMeasured(kPeer, name, "Sonvera did not play");
                continue;
            }
            // Keeps the first two seconds of playback out of the CPU span; the mpd side waits
            // equally long.
            sleepMs(2000);
            double statPercent = 0, schedPercent = 0;
            double standInBefore = service.standInCpuSeconds();
            double t0 = bench::wallSeconds();
            if (!cpuOver(service.pid(), span, statPercent, schedPercent, threads)) {
                notMeasured(kPeer, name, "Sonvera went away");
                continue;
            }
            double standIn = (service.standInCpuSeconds() - standInBefore) / (bench::wallSeconds() - t0) * 100;
            ours.cpuPercent = schedPercent - standIn;
            bench::ProcessSample sample;
            bench::sampleProcess(service.pid(), sample);
            ours.peakMb = sample.vmHwmKb / 1024.0;
            bench::addFigure({kPeer, name + ": Sonvera CPU",
                              bench::format("%6.3f %% (stand-in's own %5.3f %% left out)", ours.cpuPercent, standIn),
                              "", ""});
            stopAndWait(client);
        }
        // The peer on the same file.
        Usage peer;
        {
            bench::TempDir dir("sonvera-bench-mpd");
            Mpd mpd(dir);
            if (!mpd.start()) {
                notMeasured(kPeer, name, mpd.why());
                continue;
            }
            // command() waits for the reply, so "play" is sent only once mpd has accepted the
            // file.
            if (!mpd.command("add \"" + *row.file + "\"") || !mpd.command("play")) {
                notMeasured(kPeer, name, "mpd refused to play the file");
                continue;
            }
            sleepMs(2000);
            if (!usageOver(mpd.pid(), span, peer)) {
                notMeasured(kPeer, name, "mpd went away");
                continue;
            }
            mpd.command("stop");
        }
        double ratio = ours.cpuPercent / peer.cpuPercent;
        bench::addFigure({kPeer, name + ": mpd CPU", bench::format("%6.3f %%", peer.cpuPercent), "", ""});
        // A ratio at the target still passes. 0.9 % against 0.6 % gives 1.5, which is "ok" for the
        // 2.0 target and "MISSED" for 1.0.
        bench::addFigure({kPeer, name + ": CPU ratio Sonvera / mpd", bench::format("%5.2f x", ratio),
                          bench::format("<= %.1f x", row.targetRatio),
                          std::isnan(ratio) ? "" : (ratio <= row.targetRatio ? "ok" : "MISSED")});
        // Each side's configured buffer is taken off before comparing. Peaks of 50 MB and 20 MB
        // become 18 and 16, which is "MISSED".
        double oursLessRing = ours.peakMb - kRingBufferMb;
        double peerLessBuffer = peer.peakMb - kPeerBufferKb / 1024.0;
        bench::addFigure({kPeer, name + ": peak memory",
                          bench::format("Sonvera %.1f MB (%.1f less its %.0f MB ring), mpd %.1f MB (%.1f less its %d KiB buffer)",
                                        ours.peakMb, oursLessRing, kRingBufferMb, peer.peakMb, peerLessBuffer,
                                        kPeerBufferKb),
                          "ours less ring <= peer less buffer",
                          oursLessRing <= peerLessBuffer ? "ok" : "MISSED"});
        for (const std::string& line : threads) {
            // cpuOver puts a tab between a thread's label and its numbers; the two halves become
            // the figure's name and value.
            size_t tab = line.find('\t');
            bench::addFigure({kPeer, "    Sonvera " + line.substr(0, tab), line.substr(tab + 1), "", ""});
        }
    }
}

} // namespace servicebench
