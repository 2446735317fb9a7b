// The playback path end to end: the real Sonvera binary on a board root of
// its own, the board library stand-in playing at real speed, and loopback
// clients of the control port. Measures the latencies a listener notices
// (play to the first byte the board receives, seek to the first byte at the
// new place, stop until idle), the service's CPU use idle and playing, the
// control round trip and the status record's spacing with several clients,
// the peak memory while playing the largest formats, and the same play to
// first byte and CPU for files on an SMB share (a Samba server on loopback).
//
// SONVERA_BENCH_SPAN sets the CPU measuring span in seconds (default 10);
// SONVERA_BENCH_PARTS picks parts (latency, cpu, control, memory, smb, peer).
// The peer part runs Debian's mpd (installed by scripts/bench.sh) on the same
// FLAC files, with its null output in real-time sync, for CPU and memory
// side by side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "BenchUtil.h"
#include "SambaServer.h"
#include "ServiceRig.h"

using bench::Client;
using bench::Service;

namespace {

constexpr const char* kLatency = "service: latency (median / worst of the runs)";
constexpr const char* kCpu = "service: CPU use over a fixed span (% of one core)";
constexpr const char* kControl = "service: control round trip and status record spacing";
constexpr const char* kMemory = "service: peak memory (VmHWM) while playing";
constexpr const char* kSmb = "service: files on an SMB share (Samba on loopback)";
constexpr int kClientCounts[] = {1, 10, 20, 50};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
double worst(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

void notMeasured(const char* group, const std::string& name, const std::string& why,
                 const std::string& target = "") {
    bench::addFigure({group, name, "not measured: " + why, target, ""});
}

std::string verdictBelow(double value, double limit) {
    if (std::isnan(value)) return "";
    return value < limit ? "ok" : "MISSED";
}

// Polls fn every ~100 us until it holds; the time it first held, or NAN.
double pollUntil(const std::function<bool()>& fn, int timeoutMs = 20000) {
    double deadline = bench::wallSeconds() + timeoutMs / 1000.0;
    while (bench::wallSeconds() < deadline) {
        if (fn()) return bench::wallSeconds();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return NAN;
}

struct Media {
    std::string patternFlac;  // 16/44.1 pseudo-random pattern, for placing seeks
    double patternSeconds = 60;
    std::string toneFlac44, toneFlac192;  // tones: CPU while playing
    std::string wav768, dsd512;           // the largest formats
};

using bench::writeToneFlac;

bool prepareMedia(const bench::TempDir& dir, Media& media) {
    fixtures::PcmSpec spec;
    spec.sampleRate = 44100;
    spec.channels = 2;
    spec.bits = 16;
    spec.frames = static_cast<int64_t>(44100 * media.patternSeconds);
    media.patternFlac = dir.file("pattern_44100_16.flac");
    if (!fixtures::writeFlac(media.patternFlac, spec)) return false;
    media.toneFlac44 = dir.file("tone_44100_16.flac");
    media.toneFlac192 = dir.file("tone_192000_24.flac");
    if (!writeToneFlac(media.toneFlac44, 44100, 16, 60)) return false;
    if (!writeToneFlac(media.toneFlac192, 192000, 24, 60)) return false;
    fixtures::PcmSpec big;
    big.sampleRate = 768000;
    big.channels = 2;
    big.bits = 32;
    big.frames = 768000 * 15;
    media.wav768 = dir.file("wav_768000_32.wav");
    fixtures::writeWav(media.wav768, big);
    media.dsd512 = dir.file("dsd512.dsf");
    fixtures::writeDsf(media.dsd512, 2, static_cast<int64_t>(22579200 / 8 * 15), 22579200);
    return true;
}

bool registerClient(Client& client, int port, const std::string& name) {
    if (!client.connect(port)) return false;
    size_t from = client.count();
    client.send("register", {{"clientName", name}}, {{"clientType", 1}});
    return client.waitReply(from, "register") >= 0;
}

// Asks the service to play a file as the front panel does.
double sendPlay(Client& client, const std::string& file) {
    return client.send("play", {{"file", file}, {"client-name", "bench"}},
                       {{"type", 1}, {"start", 0}, {"end", 0}});
}

bool stopAndWait(Client& client) {
    size_t from = client.count();
    client.send("stop");
    return client.waitReply(from, "stop") >= 0;
}

// The frame of the 16-bit pattern (as 32-bit samples) that a capture frame
// holds, searched in [from, to); -1 when none.
int64_t locateFrame(const uint8_t* frame, int64_t from, int64_t to) {
    int32_t left, right;
    memcpy(&left, frame, 4);
    memcpy(&right, frame + 4, 4);
    from = std::max<int64_t>(from, 0);
    for (int64_t f = from; f < to; ++f) {
        if (static_cast<int32_t>(static_cast<uint32_t>(fixtures::patternSample(f, 0, 16)) << 16) ==
                left &&
            static_cast<int32_t>(static_cast<uint32_t>(fixtures::patternSample(f, 1, 16)) << 16) ==
                right)
            return f;
    }
    return -1;
}

// --- latencies ------------------------------------------------------------

void measureLatencies(const Media& media) {
    Service service({}, 1);
    if (!service.start()) {
        notMeasured(kLatency, "play to first byte (local FLAC)", service.why(), "< 40 ms");
        notMeasured(kLatency, "seek to first byte at the new place", service.why(), "< 40 ms");
        notMeasured(kLatency, "stop until idle", service.why());
        return;
    }
    Client client;
    if (!registerClient(client, service.port(), "bench")) {
        notMeasured(kLatency, "play to first byte (local FLAC)", "no register reply", "< 40 ms");
        notMeasured(kLatency, "seek to first byte at the new place", "no register reply",
                    "< 40 ms");
        notMeasured(kLatency, "stop until idle", "no register reply");
        return;
    }
    std::vector<double> firstByte, playReply, playingNote, seekByte, seekReply, stopIdle;
    bool seekLost = false;
    const int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) {
        int64_t before = service.captureSize();
        size_t from = client.count();
        double sent = sendPlay(client, media.patternFlac);
        double first = pollUntil([&] { return service.captureSize() > before; });
        if (std::isnan(first)) break;
        firstByte.push_back((first - sent) * 1000);
        int reply = client.waitReply(from, "play", 5000);
        if (reply >= 0) playReply.push_back((client.at(reply).time - sent) * 1000);
        int playing = client.waitNotify(from, "playing", 5000);
        if (playing >= 0) playingNote.push_back((client.at(playing).time - sent) * 1000);
        sleepMs(1500);

        // Seek forward to a place the pattern identifies.
        int targetMs = 12000 + run * 7000;
        int64_t targetFrame = static_cast<int64_t>(targetMs) * 44100 / 1000;
        int64_t scanned = service.captureSize();
        from = client.count();
        double seekSent = client.send("seek", {}, {{"position", targetMs}});
        double found = pollUntil([&] {
            int64_t size = service.captureSize();
            size -= size % 8;
            if (size <= scanned) return false;
            std::string fresh = service.readCapture(size - 8, 8);
            scanned = size;
            if (fresh.size() < 8) return false;
            return locateFrame(reinterpret_cast<const uint8_t*>(fresh.data()),
                               targetFrame - 22050, targetFrame + 88200) >= 0;
        }, 10000);
        if (std::isnan(found))
            seekLost = true;
        else
            seekByte.push_back((found - seekSent) * 1000);
        int seekAnswer = client.waitReply(from, "seek", 5000);
        if (seekAnswer >= 0) seekReply.push_back((client.at(seekAnswer).time - seekSent) * 1000);
        sleepMs(700);

        from = client.count();
        double stopSent = client.send("stop");
        int stopped = client.waitReply(from, "stop", 10000);
        if (stopped >= 0) stopIdle.push_back((client.at(stopped).time - stopSent) * 1000);
        sleepMs(300);
    }
    auto row = [&](const std::string& name, const std::vector<double>& values,
                   const std::string& target, double limit) {
        if (values.empty()) {
            notMeasured(kLatency, name, "no sample (the service did not react)", target);
            return;
        }
        bench::addFigure({kLatency, name,
                          bench::format("%7.1f / %7.1f ms (%zu runs)", median(values),
                                        worst(values), values.size()),
                          target, limit > 0 ? verdictBelow(median(values), limit) : ""});
    };
    row("play to first byte at the board (local FLAC 16/44.1)", firstByte, "< 40 ms", 40);
    row("  play to its reply", playReply, "", 0);
    row("  play to the \"playing\" notification", playingNote, "", 0);
    if (seekLost && seekByte.empty())
        notMeasured(kLatency, "seek to first byte at the new place",
                    "the new place never reached the board", "< 40 ms");
    else
        row("seek to first byte at the new place", seekByte, "< 40 ms", 40);
    row("  seek to its reply", seekReply, "", 0);
    row("stop until idle (stop to its reply)", stopIdle, "", 0);
}

// --- CPU ------------------------------------------------------------------

double spanSeconds() {
    const char* value = getenv("SONVERA_BENCH_SPAN");
    double span = value ? atof(value) : 10;
    return span > 0.5 ? span : 10;
}

// CPU over the span; threads lists the busiest threads ("tid name: cpu %,
// wake-ups per second"), the polling ones show many wake-ups.
bool cpuOver(pid_t pid, double span, double& statPercent, double& schedPercent,
             std::vector<std::string>& threads) {
    bench::ProcessSample a, b;
    if (!bench::sampleProcess(pid, a)) return false;
    auto before = bench::sampleThreads(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    auto after = bench::sampleThreads(pid);
    if (!bench::sampleProcess(pid, b)) return false;
    double wall = b.wall - a.wall;
    statPercent = (b.statCpu - a.statCpu) / wall * 100;
    schedPercent = (b.schedCpu - a.schedCpu) / wall * 100;
    struct Busy {
        int tid;
        std::string name;
        double percent, wakeups;
    };
    std::vector<Busy> busy;
    for (const auto& [tid, end] : after) {
        auto start = before.find(tid);
        if (start == before.end()) continue;
        double percent = (end.cpu - start->second.cpu) / wall * 100;
        double wakeups = (end.slices - start->second.slices) / wall;
        if (percent >= 0.01 || wakeups >= 5) busy.push_back({tid, end.name, percent, wakeups});
    }
    std::sort(busy.begin(), busy.end(), [](const Busy& x, const Busy& y) { return x.tid < y.tid; });
    for (const Busy& t : busy)
        threads.push_back(bench::format("thread %d (%s, #%d by start)", t.tid, t.name.c_str(),
                                        t.tid - static_cast<int>(pid)) +
                          "\t" + bench::format("%6.3f %%, %7.0f wake-ups/s", t.percent, t.wakeups));
    return true;
}

void measureCpu(const Media& media) {
    const double span = spanSeconds();
    struct Row {
        const char* name;
        const std::string* file;
        double target;
    } rows[] = {
        {"idle (one client registered)", nullptr, 0.2},
        {"playing FLAC 16/44.1 (tones)", &media.toneFlac44, 0.3},
        {"playing FLAC 24/192 (tones)", &media.toneFlac192, 1.2},
    };
    Service service({{"KORVEL_CAPTURE", "0"}}, 1);
    bool started = service.start();
    Client client;
    bool registered = started && registerClient(client, service.port(), "bench");
    for (const Row& row : rows) {
        std::string name = bench::format("%s, %.0f s", row.name, span);
        std::string target = bench::format("< %.1f %%", row.target);
        if (!registered) {
            notMeasured(kCpu, name, started ? "no register reply" : service.why(), target);
            continue;
        }
        if (row.file) {
            size_t from = client.count();
            sendPlay(client, *row.file);
            if (client.waitNotify(from, "playing", 20000) < 0) {
                notMeasured(kCpu, name, "playback did not start", target);
                continue;
            }
            sleepMs(2000);  // past the start, into steady playing
        } else {
            sleepMs(1500);
        }
        double statPercent = 0, schedPercent = 0;
        std::vector<std::string> threads;
        double standInBefore = service.standInCpuSeconds();
        double t0 = bench::wallSeconds();
        if (!cpuOver(service.pid(), span, statPercent, schedPercent, threads)) {
            notMeasured(kCpu, name, "the service went away", target);
            continue;
        }
        // The board stand-in runs inside the service's process: its own
        // recording work is left out of the service's figure.
        double standIn = (service.standInCpuSeconds() - standInBefore) / (bench::wallSeconds() - t0) * 100;
        bench::addFigure({kCpu, name,
                          bench::format("%6.3f %% (/proc stat)  %6.3f %% (schedstat), stand-in's own %5.3f %% left out",
                                        statPercent - standIn, schedPercent - standIn, standIn),
                          target, verdictBelow(schedPercent - standIn, row.target)});
        for (const std::string& line : threads) {
            size_t tab = line.find('\t');
            bench::addFigure({kCpu, "    " + line.substr(0, tab), line.substr(tab + 1), "", ""});
        }
        if (row.file) stopAndWait(client);
    }
}

// --- control --------------------------------------------------------------

void measureControl(const Media& media) {
    Service service({{"KORVEL_CAPTURE", "0"}}, 1);
    if (!service.start()) {
        for (int n : kClientCounts)
            notMeasured(kControl, bench::format("%d clients", n), service.why());
        return;
    }
    Client client;
    if (!registerClient(client, service.port(), "bench")) {
        for (int n : kClientCounts) notMeasured(kControl, bench::format("%d clients", n), "no reply");
        return;
    }
    // While playing, as a remote is used.
    size_t from = client.count();
    sendPlay(client, media.toneFlac44);
    bool playing = client.waitNotify(from, "playing", 20000) >= 0;
    std::vector<std::unique_ptr<Client>> others;
    for (int n : kClientCounts) {
        std::string name = bench::format("%2d registered client%s%s", n, n > 1 ? "s" : "",
                                         playing ? " (playing)" : "");
        bool ok = true;
        while (static_cast<int>(others.size()) < n - 1 && ok) {
            others.push_back(std::make_unique<Client>());
            ok = registerClient(*others.back(), service.port(),
                                bench::format("other-%zu", others.size()));
        }
        if (!ok) {
            notMeasured(kControl, name, "an extra client could not register");
            continue;
        }
        sleepMs(1500);
        double windowStart = bench::wallSeconds();
        std::vector<double> trips;
        for (int i = 0; i < 8; ++i) {
            size_t at = client.count();
            double sent = client.send("getVolume");
            int reply = client.waitReply(at, "getVolume", 20000);
            if (reply >= 0) trips.push_back((client.at(reply).time - sent) * 1000);
            sleepMs(170 + 53 * i);  // spread over the status cycle
        }
        // Every client asks at once: the slowest reply.
        std::vector<double> together;
        {
            std::vector<std::pair<size_t, double>> asked;
            std::vector<Client*> all{&client};
            for (auto& other : others) all.push_back(other.get());
            for (Client* c : all) {
                size_t at = c->count();
                asked.emplace_back(at, c->send("getVolume"));
            }
            for (size_t i = 0; i < all.size(); ++i) {
                int reply = all[i]->waitReply(asked[i].first, "getVolume", 20000);
                if (reply >= 0) together.push_back((all[i]->at(reply).time - asked[i].second) * 1000);
            }
        }
        double windowEnd = bench::wallSeconds();
        // Status record spacing at each client (arrival times as read): the
        // median over all clients and the smallest gap any client saw.
        std::vector<double> gaps;
        std::vector<Client*> all{&client};
        for (auto& other : others) all.push_back(other.get());
        for (Client* c : all) {
            std::vector<double> times = c->statusTimes();
            for (size_t i = 1; i < times.size(); ++i)
                if (times[i - 1] >= windowStart && times[i] <= windowEnd)
                    gaps.push_back((times[i] - times[i - 1]) * 1000);
        }
        double smallest = gaps.empty() ? 0 : *std::min_element(gaps.begin(), gaps.end());
        bench::addFigure({kControl, name + ": round trip (getVolume)",
                          trips.empty() ? std::string("no reply")
                                        : bench::format("%7.1f / %7.1f ms median / worst",
                                                        median(trips), worst(trips)),
                          "< 100 ms", trips.empty() ? "" : verdictBelow(worst(trips), 100)});
        bench::addFigure({kControl, name + ": all ask at once, slowest reply",
                          together.size() != all.size()
                              ? bench::format("%zu of %zu replies", together.size(), all.size())
                              : bench::format("%7.1f ms", worst(together)),
                          "< 100 ms", together.empty() ? "" : verdictBelow(worst(together), 100)});
        bench::addFigure({kControl, name + ": status record spacing (all clients)",
                          gaps.empty() ? std::string("no status records")
                                       : bench::format("%7.1f / %7.1f / %7.1f ms median / smallest / largest",
                                                       median(gaps), smallest, worst(gaps)),
                          ">= 500 ms", ""});
    }
    for (auto& other : others) other->close();
    stopAndWait(client);
}

// --- memory ---------------------------------------------------------------

void measureMemory(const Media& media) {
    struct Row {
        const char* name;
        const std::string* file;
        int digitout;
    } rows[] = {
        {"idle service", nullptr, 1},
        {"WAV 32/768", &media.wav768, 1},
        {"DSF DSD512 direct", &media.dsd512, 0},
        {"DSF DSD512 to PCM", &media.dsd512, 1},
        {"FLAC 24/192 (tones)", &media.toneFlac192, 1},
    };
    for (const Row& row : rows) {
        Service service({{"KORVEL_CAPTURE", "0"}}, row.digitout);
        std::string target = row.file ? "< 56 MB" : "";
        if (!service.start()) {
            notMeasured(kMemory, row.name, service.why(), target);
            continue;
        }
        Client client;
        if (!registerClient(client, service.port(), "bench")) {
            notMeasured(kMemory, row.name, "no register reply", target);
            continue;
        }
        if (row.file) {
            size_t from = client.count();
            sendPlay(client, *row.file);
            if (client.waitNotify(from, "playing", 20000) < 0) {
                notMeasured(kMemory, row.name, "playback did not start", target);
                continue;
            }
        }
        sleepMs(6000);
        bench::ProcessSample sample;
        if (!bench::sampleProcess(service.pid(), sample)) {
            notMeasured(kMemory, row.name, "the service went away", target);
            continue;
        }
        double mb = sample.vmHwmKb / 1024.0;
        bench::addFigure({kMemory, row.name,
                          bench::format("%6.1f MB (now: RSS %.1f = own %.1f + mapped files %.1f)", mb,
                                        sample.vmRssKb / 1024.0, sample.rssAnonKb / 1024.0,
                                        sample.rssFileKb / 1024.0),
                          target, row.file ? verdictBelow(mb, 56) : ""});
        if (row.file) stopAndWait(client);
    }
}

// --- SMB share -------------------------------------------------------------

void measureSmb() {
    SambaServer smb;
    const std::string firstName = "play to first byte at the board (FLAC 16/44.1 on the share)";
    if (!smb.start()) {
        notMeasured(kSmb, firstName, smb.reason());
        notMeasured(kSmb, "CPU while playing from the share", smb.reason());
        return;
    }
    fixtures::PcmSpec spec;
    spec.frames = 44100 * 30;
    if (!fixtures::writeFlac(smb.shareFile("pattern.flac"), spec) ||
        !writeToneFlac(smb.shareFile("tone44.flac"), 44100, 16, 60) ||
        !writeToneFlac(smb.shareFile("tone192.flac"), 192000, 24, 60)) {
        notMeasured(kSmb, firstName, "the audio files could not be written");
        return;
    }
    {
        Service service({}, 1);
        Client client;
        if (!service.start() || !registerClient(client, service.port(), "bench")) {
            notMeasured(kSmb, firstName, "the service did not start");
            return;
        }
        std::vector<double> firstByte;
        for (int run = 0; run < 5; ++run) {
            int64_t before = service.captureSize();
            double sent = sendPlay(client, smb.url("pattern.flac"));
            double first = pollUntil([&] { return service.captureSize() > before; });
            if (std::isnan(first)) break;
            firstByte.push_back((first - sent) * 1000);
            sleepMs(500);
            stopAndWait(client);
            sleepMs(300);
        }
        if (firstByte.empty())
            notMeasured(kSmb, firstName, "nothing reached the board");
        else
            bench::addFigure({kSmb, firstName,
                              bench::format("%7.1f / %7.1f ms (%zu runs)", median(firstByte),
                                            worst(firstByte), firstByte.size()),
                              "", ""});
    }
    const double span = spanSeconds();
    Service service({{"KORVEL_CAPTURE", "0"}}, 1);
    Client client;
    bool ready = service.start() && registerClient(client, service.port(), "bench");
    for (const char* name : {"tone44.flac", "tone192.flac"}) {
        std::string row = bench::format("CPU playing %s from the share, %.0f s",
                                        name == std::string("tone44.flac") ? "FLAC 16/44.1"
                                                                           : "FLAC 24/192",
                                        span);
        if (!ready) {
            notMeasured(kSmb, row, "the service did not start");
            continue;
        }
        size_t from = client.count();
        sendPlay(client, smb.url(name));
        if (client.waitNotify(from, "playing", 20000) < 0) {
            notMeasured(kSmb, row, "playback did not start");
            continue;
        }
        sleepMs(2000);
        double statPercent = 0, schedPercent = 0;
        std::vector<std::string> threads;
        if (!cpuOver(service.pid(), span, statPercent, schedPercent, threads)) {
            notMeasured(kSmb, row, "the service went away");
            continue;
        }
        bench::addFigure({kSmb, row,
                          bench::format("%6.3f %% (/proc stat)  %6.3f %% (schedstat)", statPercent,
                                        schedPercent),
                          "", ""});
        stopAndWait(client);
    }
}

// --- the peer daemon --------------------------------------------------------

constexpr const char* kPeer =
    "peer: Sonvera beside Debian's mpd (null output in real-time sync), same FLAC files";
constexpr double kRingBufferMb = 32.0;  // the service's fixed ring buffer
constexpr int kPeerBufferKb = 4096;     // mpd's audio_buffer_size, set explicitly

// mpd on a Unix socket of its own (so that absolute file paths may be
// added), its null output paced in real time.
class Mpd {
public:
    explicit Mpd(const bench::TempDir& dir) : dir_(dir) {}
    ~Mpd() { stop(); }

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
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execlp("mpd", "mpd", "--no-daemon", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return fail("fork failed");
        for (int i = 0; i < 200 && fd_ < 0; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return fail("mpd ended at start (not installed? scripts/bench.sh installs it)");
            }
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
        return readReply(greeting) || fail("no greeting from mpd");
    }
    // Sends one command line; true on "OK".
    bool command(const std::string& line) {
        std::string reply;
        std::string out = line + "\n";
        if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
            return false;
        return readReply(reply);
    }
    void stop() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) sleepMs(50);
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
    bool readReply(std::string& reply) {
        reply.clear();
        char buf[4096];
        double deadline = bench::wallSeconds() + 10;
        while (bench::wallSeconds() < deadline) {
            size_t ok = reply.rfind("OK");
            if (reply.find("ACK") != std::string::npos) return false;
            if (ok != std::string::npos && reply.find('\n', ok) != std::string::npos) return true;
            pollfd p {fd_, POLLIN, 0};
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

struct Usage {
    double cpuPercent = NAN;  // schedstat, % of one core
    double peakMb = NAN;      // VmHWM
};

// CPU over the span and the peak memory after it.
bool usageOver(pid_t pid, double span, Usage& usage) {
    bench::ProcessSample a, b;
    if (!bench::sampleProcess(pid, a)) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    if (!bench::sampleProcess(pid, b)) return false;
    usage.cpuPercent = (b.schedCpu - a.schedCpu) / (b.wall - a.wall) * 100;
    usage.peakMb = b.vmHwmKb / 1024.0;
    return true;
}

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
        std::vector<std::string> threads;
        {
            Service service({{"KORVEL_CAPTURE", "0"}}, 1);
            Client client;
            if (!service.start() || !registerClient(client, service.port(), "bench")) {
                notMeasured(kPeer, name, "Sonvera did not start: " + service.why());
                continue;
            }
            size_t from = client.count();
            sendPlay(client, *row.file);
            if (client.waitNotify(from, "playing", 20000) < 0) {
                notMeasured(kPeer, name, "Sonvera did not play");
                continue;
            }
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
        bench::addFigure({kPeer, name + ": CPU ratio Sonvera / mpd", bench::format("%5.2f x", ratio),
                          bench::format("<= %.1f x", row.targetRatio),
                          std::isnan(ratio) ? "" : (ratio <= row.targetRatio ? "ok" : "MISSED")});
        double oursLessRing = ours.peakMb - kRingBufferMb;
        double peerLessBuffer = peer.peakMb - kPeerBufferKb / 1024.0;
        bench::addFigure({kPeer, name + ": peak memory",
                          bench::format("Sonvera %.1f MB (%.1f less its %.0f MB ring), mpd %.1f MB (%.1f less its %d KiB buffer)",
                                        ours.peakMb, oursLessRing, kRingBufferMb, peer.peakMb, peerLessBuffer,
                                        kPeerBufferKb),
                          "ours less ring <= peer less buffer",
                          oursLessRing <= peerLessBuffer ? "ok" : "MISSED"});
        for (const std::string& line : threads) {
            size_t tab = line.find('\t');
            bench::addFigure({kPeer, "    Sonvera " + line.substr(0, tab), line.substr(tab + 1), "", ""});
        }
    }
}

// SONVERA_BENCH_PARTS (comma-separated: latency, cpu, control, memory, peer)
// runs only those parts; all of them by default.
bool part(const char* name) {
    const char* parts = getenv("SONVERA_BENCH_PARTS");
    if (parts == nullptr || *parts == '\0') return true;
    std::string list = std::string(",") + parts + ",";
    return list.find(std::string(",") + name + ",") != std::string::npos;
}

}  // namespace

int main() {
    bench::TempDir media("sonvera-bench-media");
    Media files;
    fprintf(stderr, "bench: generating audio files ...\n");
    if (!prepareMedia(media, files)) {
        fprintf(stderr, "bench: generating the audio files failed (flac and ffmpeg tools)\n");
        return 1;
    }
    if (part("latency")) {
        fprintf(stderr, "bench: latencies ...\n");
        measureLatencies(files);
    }
    if (part("cpu")) {
        fprintf(stderr, "bench: CPU use ...\n");
        measureCpu(files);
    }
    if (part("control")) {
        fprintf(stderr, "bench: control round trip and status spacing ...\n");
        measureControl(files);
    }
    if (part("memory")) {
        fprintf(stderr, "bench: peak memory ...\n");
        measureMemory(files);
    }
    if (part("smb")) {
        fprintf(stderr, "bench: files on an SMB share ...\n");
        measureSmb();
    }
    if (part("peer")) {
        fprintf(stderr, "bench: beside the peer daemon (mpd) ...\n");
        measurePeer(files);
    }
    bench::printFigures("Sonvera end to end (board stand-in at real speed, loopback clients)");
    return 0;
}
