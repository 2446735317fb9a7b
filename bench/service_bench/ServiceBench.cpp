/*
 * Generates the audio files, drives the client through register, play and stop, and turns pairs of
 * process samples into CPU percentages. NAN is the shared mark for "no value": the statistics and
 * pollUntil return it, and verdictBelow answers it with an empty verdict. Client steps that wait
 * for a reply note the message count before sending, so an older reply cannot satisfy them.
 * prepareMedia has to succeed before the paths in Media are played. The timing helpers block the
 * calling thread while they wait.
 */
#include "ServiceBench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "AudioFixtures.h"

namespace servicebench {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Takes a copy because sorting would otherwise reorder the caller's values. An even count averages
// the middle pair: 3, 1, 2, 10 gives (2 + 3) / 2 = 2.5.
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
                 const std::string& target) {
    bench::addFigure({group, name, "not measured: " + why, target, ""});
}

std::string verdictBelow(double value, double limit) {
    // Comparisons with NAN are false, so without this test a missing value would read "MISSED".
    if (std::isnan(value)) return "";
    return value < limit ? "ok" : "MISSED";
}

// Polls fn every ~100 us until it holds; the time it first held, or NAN.
double pollUntil(const std::function<bool()>& fn, int timeoutMs) {
    double deadline = bench::wallSeconds() + timeoutMs / 1000.0;
    while (bench::wallSeconds() < deadline) {
        // The clock is read after fn returns, so the result includes fn's own run time and may
        // trail the real event by a little over one sleep.
        if (fn()) return bench::wallSeconds();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return NAN;
}

bool prepareMedia(const bench::TempDir& dir, Media& media) {
    fixtures::PcmSpec spec;
    spec.sampleRate = 44100;
    spec.channels = 2;
    spec.bits = 16;
    // Follows patternSeconds, so the file and the length that other code reads from Media agree;
    // 60 s makes 2646000 frames.
    spec.frames = static_cast<int64_t>(44100 * media.patternSeconds);
    media.patternFlac = dir.file("pattern_44100_16.flac");
    if (!fixtures::writeFlac(media.patternFlac, spec)) return false;
    media.toneFlac44 = dir.file("tone_44100_16.flac");
    media.toneFlac192 = dir.file("tone_192000_24.flac");
    if (!bench::writeToneFlac(media.toneFlac44, 44100, 16, 60)) return false;
    if (!bench::writeToneFlac(media.toneFlac192, 192000, 24, 60)) return false;
    fixtures::PcmSpec big;
    big.sampleRate = 768000;
    big.channels = 2;
    big.bits = 32;
    // 15 s of stereo 32-bit samples: 11520000 frames of 8 bytes, about 92 MB on disk.
    big.frames = 768000 * 15;
    media.wav768 = dir.file("wav_768000_32.wav");
    fixtures::writeWav(media.wav768, big);
    media.dsd512 = dir.file("dsd512.dsf");
    // One-bit samples, eight to a byte: 22579200 / 8 = 2822400 bytes a second, and 42336000 for 15
    // s.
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
    // The frame must hold at least 8 bytes, left sample first. memcpy reads them without requiring
    // alignment.
    int32_t left, right;
    memcpy(&left, frame, 4);
    memcpy(&right, frame + 4, 4);
    // A caller may pass an estimate minus a margin that falls below zero.
    from = std::max<int64_t>(from, 0);
    for (int64_t f = from; f < to; ++f) {
        // The 16-bit sample sits in the upper half of the 32-bit one, so -2 is compared as
        // -131072. The unsigned step avoids left-shifting a negative number. Both channels must
        // match, and the first such frame wins.
        if (static_cast<int32_t>(static_cast<uint32_t>(fixtures::patternSample(f, 0, 16)) << 16) ==
                left &&
            static_cast<int32_t>(static_cast<uint32_t>(fixtures::patternSample(f, 1, 16)) << 16) ==
                right)
            return f;
    }
    return -1;
}

double spanSeconds() {
    const char* value = getenv("SONVERA_BENCH_SPAN");
    double span = value ? atof(value) : 10;
    // atof gives 0 for text that is no number, so such a value, like anything up to 0.5, falls
    // back to 10 s.
    return span > 0.5 ? span : 10;
}

// CPU over the span; threads lists the busiest threads ("tid name: cpu %,
// wake-ups per second"), the polling ones show many wake-ups.
bool cpuOver(pid_t pid, double span, double& statPercent, double& schedPercent,
             std::vector<std::string>& threads) {
    // The thread samples lie between the two process samples, and the wall time of the latter
    // serves for both. Lines are appended to threads without clearing it, so callers pass an empty
    // vector.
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
        // A thread that began during the span has no starting value and is left out; one that
        // ended is not in the second sample.
        if (start == before.end()) continue;
        double percent = (end.cpu - start->second.cpu) / wall * 100;
        double wakeups = (end.slices - start->second.slices) / wall;
        // Either limit is enough: a thread woken 50 times in 10 s is listed even when its CPU
        // share rounds to nothing.
        if (percent >= 0.01 || wakeups >= 5) busy.push_back({tid, end.name, percent, wakeups});
    }
    std::sort(busy.begin(), busy.end(), [](const Busy& x, const Busy& y) { return x.tid < y.tid; });
    // The number after # is the distance from the process id: with pid 1200, thread 1203 is #3 and
    // the main thread #0.
    for (const Busy& t : busy)
        threads.push_back(bench::format("thread %d (%s, #%d by start)", t.tid, t.name.c_str(),
                                        t.tid - static_cast<int>(pid)) +
                          "\t" + bench::format("%6.3f %%, %7.0f wake-ups/s", t.percent, t.wakeups));
    return true;
}

} // namespace servicebench
