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
// side by side. The shared helpers, the SMB part and the peer part are in
// service_bench/.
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
#include "ServiceRig.h"
#include "service_bench/ServiceBench.h"

using namespace servicebench;

namespace {

// The first field of each figure, also passed to notMeasured(), so a part's failures stand under
// the same title as its results.
constexpr const char* kLatency = "service: latency (median / worst of the runs)";
constexpr const char* kCpu = "service: CPU use over a fixed span (% of one core)";
constexpr const char* kControl = "service: control round trip and status record spacing";
constexpr const char* kMemory = "service: peak memory (VmHWM) while playing";
// Must stay in rising order: measureControl() only adds clients from one step to the next and
// closes none before the end.
constexpr int kClientCounts[] = {1, 10, 20, 50};

// --- latencies ------------------------------------------------------------

void measureLatencies(const Media& media) {
    // This part leaves KORVEL_CAPTURE alone, while the other parts here set it to 0: it needs
    // captureSize() and readCapture() to see what reached the board. The second argument is the
    // digitout value that measureMemory() varies per row.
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
        // Both marks are taken before the command goes out. Bytes beyond "before" are then new,
        // and a search that starts at "from" neither picks up the reply of an earlier run nor
        // misses a very quick one.
        int64_t before = service.captureSize();
        size_t from = client.count();
        double sent = sendPlay(client, media.patternFlac);
        double first = pollUntil([&] { return service.captureSize() > before; });
        // A NaN means the wait ran out. The remaining runs are given up, and the rows below show
        // the samples gathered so far or say that there are none.
        if (std::isnan(first)) break;
        firstByte.push_back((first - sent) * 1000);
        // The figures use the time stored with each message, not the moment this wait returns, so
        // looking for the reply only after the first byte adds nothing to it.
        int reply = client.waitReply(from, "play", 5000);
        if (reply >= 0) playReply.push_back((client.at(reply).time - sent) * 1000);
        int playing = client.waitNotify(from, "playing", 5000);
        if (playing >= 0) playingNote.push_back((client.at(playing).time - sent) * 1000);
        sleepMs(1500);

        // Seek forward to a place the pattern identifies.
        int targetMs = 12000 + run * 7000;
        // From milliseconds to frames at 44.1 kHz: run 0 seeks to 12 s, frame 529200, and run 4 to
        // 40 s, frame 1764000. Playback has run for only about 1.5 s by then, so the target lies
        // well outside what has already been played.
        int64_t targetFrame = static_cast<int64_t>(targetMs) * 44100 / 1000;
        int64_t scanned = service.captureSize();
        from = client.count();
        double seekSent = client.send("seek", {}, {{"position", targetMs}});
        // Looks only at the newest whole frame (8 bytes) each time the capture has grown. A size
        // of 80005 is cut to 80000 and bytes 79992 to 79999 are read. The frame counts as the new
        // place when the pattern puts it from 0.5 s before the target to 2 s after it; for a seek
        // to 12 s that is frames 507150 to 617400. Without this window, audio from before the seek
        // that is still on its way to the board would end the wait too early.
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
        // A lost seek does not end the runs: the stop below is still measured, and the seek row
        // just has one sample fewer.
        if (std::isnan(found))
            seekLost = true;
        else
            seekByte.push_back((found - seekSent) * 1000);
        int seekAnswer = client.waitReply(from, "seek", 5000);
        if (seekAnswer >= 0) seekReply.push_back((client.at(seekAnswer).time - seekSent) * 1000);
        sleepMs(700);

        from = client.count();
        // Idle is taken as the arrival of the stop reply; nothing here watches the board for the
        // end of the audio.
        double stopSent = client.send("stop");
        int stopped = client.waitReply(from, "stop", 10000);
        if (stopped >= 0) stopIdle.push_back((client.at(stopped).time - stopSent) * 1000);
        sleepMs(300);
    }
    // The median is judged against the limit, and the worst value is only shown. A limit of 0
    // means the row has no verdict.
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
    // Reported as lost only if no run found the new place. With some samples the ordinary row is
    // printed, and its run count shows how many succeeded.
    if (seekLost && seekByte.empty())
        notMeasured(kLatency, "seek to first byte at the new place",
                    "the new place never reached the board", "< 40 ms");
    else
        row("seek to first byte at the new place", seekByte, "< 40 ms", 40);
    row("  seek to its reply", seekReply, "", 0);
    row("stop until idle (stop to its reply)", stopIdle, "", 0);
}

// --- CPU ------------------------------------------------------------------

void measureCpu(const Media& media) {
    const double span = spanSeconds();
    // A null file marks the idle row. It comes first, so idle use is measured before this service
    // has played anything.
    struct Row {
        const char* name;
        const std::string* file;
        double target;
    } rows[] = {
        {"idle (one client registered)", nullptr, 0.2},
        {"playing FLAC 16/44.1 (tones)", &media.toneFlac44, 0.3},
        {"playing FLAC 24/192 (tones)", &media.toneFlac192, 1.2},
    };
    // One service and one client serve all the rows. If either fails to come up, the loop still
    // runs and gives each row the reason, so the table keeps its shape.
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
            // Each line is a label, a tab and its figures. Without a tab, find() gives npos and
            // tab + 1 wraps to 0, so the whole line would appear in both columns.
            size_t tab = line.find('\t');
            bench::addFigure({kCpu, "    " + line.substr(0, tab), line.substr(tab + 1), "", ""});
        }
        // Playback is stopped before the next row sends its own play.
        if (row.file) stopAndWait(client);
    }
}

// --- control --------------------------------------------------------------

void measureControl(const Media& media) {
    Service service({{"KORVEL_CAPTURE", "0"}}, 1);
    if (!service.start()) {
        // One row per client count even on failure, so a missing step shows in the table.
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
    // Playback that does not start is not an error here: the round trips are measured all the
    // same, and only the "(playing)" in the row name is left out.
    bool playing = client.waitNotify(from, "playing", 20000) >= 0;
    std::vector<std::unique_ptr<Client>> others;
    for (int n : kClientCounts) {
        std::string name = bench::format("%2d registered client%s%s", n, n > 1 ? "s" : "",
                                         playing ? " (playing)" : "");
        bool ok = true;
        // The first client counts as one of the n, so the step for 10 holds 9 others and the step
        // for 20 adds 10 more to reach 19.
        while (static_cast<int>(others.size()) < n - 1 && ok) {
            others.push_back(std::make_unique<Client>());
            ok = registerClient(*others.back(), service.port(),
                                bench::format("other-%zu", others.size()));
        }
        if (!ok) {
            notMeasured(kControl, name, "an extra client could not register");
            continue;
        }
        // Lets the registrations settle before the window opens, so their traffic stays out of the
        // round trips and the status gaps.
        sleepMs(1500);
        double windowStart = bench::wallSeconds();
        std::vector<double> trips;
        // The pauses grow from 170 to 541 ms, about 2.8 s in all, so the requests do not keep
        // hitting the same point of the status cycle. A request without a reply adds no sample.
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
            // All requests are sent before any reply is awaited; waiting inside this loop would
            // make the clients take turns. asked[i] keeps the message mark and send time of
            // all[i], so both lists must stay in the same order.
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
            // A gap counts only if both of its records arrived inside the window. Gaps are taken
            // within one client and never between two, and a client with fewer than two records
            // adds none.
            std::vector<double> times = c->statusTimes();
            for (size_t i = 1; i < times.size(); ++i)
                if (times[i - 1] >= windowStart && times[i] <= windowEnd)
                    gaps.push_back((times[i] - times[i - 1]) * 1000);
        }
        // min_element() on an empty list gives the end iterator, which must not be dereferenced.
        // The 0 used instead is not printed, as the row then says that there were no status
        // records.
        double smallest = gaps.empty() ? 0 : *std::min_element(gaps.begin(), gaps.end());
        // Judged by the worst round trip, unlike the latency rows, which go by the median.
        bench::addFigure({kControl, name + ": round trip (getVolume)",
                          trips.empty() ? std::string("no reply")
                                        : bench::format("%7.1f / %7.1f ms median / worst",
                                                        median(trips), worst(trips)),
                          "< 100 ms", trips.empty() ? "" : verdictBelow(worst(trips), 100)});
        // The slowest time is shown only if every client got its reply; otherwise the row gives
        // the count, such as "48 of 50 replies".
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
    // Each row needs a service process of its own: VmHWM is the highest resident size the process
    // has reached and does not fall when playback ends, so in a shared process a large format
    // would set the figure for all the rows after it. The two DSD512 rows play the same file and
    // differ only in digitout.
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
        // Gives the buffers time to fill, so that the peak includes steady playing and not only
        // the start.
        sleepMs(6000);
        bench::ProcessSample sample;
        if (!bench::sampleProcess(service.pid(), sample)) {
            notMeasured(kMemory, row.name, "the service went away", target);
            continue;
        }
        // The kernel gives kB, so 57344 kB is exactly the 56 MB limit. The verdict goes by this
        // peak; the RSS figures in brackets are those at the moment of sampling and may be lower.
        double mb = sample.vmHwmKb / 1024.0;
        bench::addFigure({kMemory, row.name,
                          bench::format("%6.1f MB (now: RSS %.1f = own %.1f + mapped files %.1f)", mb,
                                        sample.vmRssKb / 1024.0, sample.rssAnonKb / 1024.0,
                                        sample.rssFileKb / 1024.0),
                          target, row.file ? verdictBelow(mb, 56) : ""});
        if (row.file) stopAndWait(client);
    }
}

// SONVERA_BENCH_PARTS (comma-separated: latency, cpu, control, memory, peer)
// runs only those parts; all of them by default.
bool part(const char* name) {
    const char* parts = getenv("SONVERA_BENCH_PARTS");
    if (parts == nullptr || *parts == '\0') return true;
    // Commas around both the list and the name make only whole names match: "cpu,smb" becomes
    // ",cpu,smb,", which contains ",smb," but not ",mem,". Spaces are not removed, so "cpu, smb"
    // selects cpu alone.
    std::string list = std::string(",") + parts + ",";
    return list.find(std::string(",") + name + ",") != std::string::npos;
}

}  // namespace

int main() {
    // Declared first in main(), so the generated files outlast every part that plays them.
    bench::TempDir media("sonvera-bench-media");
    Media files;
    fprintf(stderr, "bench: generating audio files ...\n");
    if (!prepareMedia(media, files)) {
        fprintf(stderr, "bench: generating the audio files failed (flac and ffmpeg tools)\n");
        return 1;
    }
    // The parts run one after another, so that one part's load does not enter another's figures.
    // They only collect rows; the table is printed once at the end.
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
    // A missed target does not change the exit status; only failing to generate the audio files
    // gives 1.
    return 0;
}
