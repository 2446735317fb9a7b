// Decode and conversion speed of the media reader, configured as the engine
// configures it (render range 32000..768000, output 2 channels 32 bits,
// audio only), for the formats the player must keep up with. Each figure is
// a multiple of real time (audio seconds per wall second) and the CPU
// seconds the whole process (decoder threads and read-ahead thread included)
// spends per minute of audio.
//
// The files are generated at start into a temporary directory. The "noise"
// FLAC files hold the tests' pseudo-random pattern, which the encoder stores
// verbatim (the most bytes to read, the least decoding); the "tone" files
// carry tones over a noise floor, which compress about as music does and
// are the realistic decoding load.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "BenchUtil.h"
#include "reader/AVFileReader.h"
#include "reader/AVFileReaderExt.h"

namespace {

// DsdDirect fetches raw packets; Pcm and DsdToPcm both decode through readFrame and differ only in
// the summary, where DsdToPcm adds the output rate to the label.
enum class Mode { Pcm, DsdDirect, DsdToPcm };

// One generated file and how to read it. audioSeconds comes from the generator and is the
// numerator of the real-time multiple, so a wrong length falsifies the figure.
struct Case {
    std::string name;
    std::string file;
    double audioSeconds = 0;
    Mode mode = Mode::Pcm;
    double targetRealtime = 0;  // 0: no target set
};

// Serves both as the record of a single pass, where decodeOnce() fills just bytes and outRate, and
// as the sum over all finished passes.
struct Result {
    double audioSeconds = 0;
    double wall = 0;
    double cpu = 0;
    int64_t bytes = 0;
    int outRate = 0;
    bool failed = false;
};

std::unique_ptr<bench::TempDir> gDir;
// The registered benchmarks keep pointers to these elements, so the vector must not grow once
// registration has begun.
std::vector<Case> gCases;
std::map<std::string, Result> gResults;  // by "<case>/<reader>"

// The output rate the engine sets after an open: the reader's choice, and
// 88200 for DSD64 converted to PCM.
int engineOutputRate(CAVFileReader& reader) {
    FormatRecord* out = reader.getAudioOutputFormat();
    if (!out) return 0;
    int rate = out->sampleRate;
    // This override applies to direct reading as well, since it looks at the opened file and not
    // at the Case.
    if (reader.isDsd()) {
        FormatRecord* codec = reader.getAudioCodecFormat();
        // DSD64 decodes at 2822400 / 8 = 352800 Hz.
        if (codec && codec->sampleRate == 352800) rate = 88200;
    }
    return rate;
}

// One pass over the whole file. Returns false on a failure.
bool decodeOnce(CAVFileReader& reader, const Case& c, Result& result) {
    // The open comes first because the output rate is derived from the formats the reader reports
    // for this file. A failed open returns without reaching close().
    if (reader.openFile(c.file.c_str(), 0.0) != 0) return false;
    result.outRate = engineOutputRate(reader);
    reader.setOutputFormat(result.outRate, 2, 32);
    reader.selectStreams(1);
    // The deadline is tested only in rounds that bring no data, so a stalled reader ends after 120
    // s without a clock call for each frame.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool ok = false;
    for (;;) {
        int type = 0, size = 0, keyFrame = 0;
        int64_t timestamp = 0, duration = 0;
        uint8_t* data = nullptr;
        int n = c.mode == Mode::DsdDirect
                    ? reader.readRawPacket(&type, &timestamp, &duration, &data, &size, &keyFrame)
                    : reader.readFrame(&type, &timestamp, &duration, &data, &size);
        // -5 is the one result that makes the pass a success; other negative values and the
        // deadline leave ok false.
        if (n == -5) {
            ok = true;
            break;
        }
        // The byte count is taken from size, not from n. Touching data[0] through DoNotOptimize
        // keeps the compiler from treating the output as unused.
        if (n > 1 && data) {
            benchmark::DoNotOptimize(data[0]);
            result.bytes += size;
            continue;
        }
        if (n < 0) break;
        if (std::chrono::steady_clock::now() > deadline) break;
        // Nothing queued yet: the engine's file-read thread pauses 50 us here.
        if (n == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    reader.close();
    return ok;
}

template <typename Reader>
void BM_Decode(benchmark::State& state, const Case* c, const char* readerName) {
    bench::QuietStdout quiet;
    Reader reader;
    reader.init();
    reader.setSupportSampleRate(768000, 32000);
    Result total;
    // One untimed pass first, for either reader alike: the first open of a
    // format pays its one-time costs (the codec's tables, the heap growing
    // to the reader's working set), which the engine pays once per run, not
    // once per track. Without it the reader measured first for a format
    // carried them alone.
    {
        Result warm;
        if (!decodeOnce(reader, *c, warm)) {
            state.SkipWithError("decoding failed");
            total.failed = true;
            gResults[c->name + "/" + readerName] = total;
            return;
        }
    }
    for (auto _ : state) {
        Result pass;
        double wall0 = bench::wallSeconds(), cpu0 = bench::processCpuSeconds();
        bool ok = decodeOnce(reader, *c, pass);
        double wall = bench::wallSeconds() - wall0, cpu = bench::processCpuSeconds() - cpu0;
        if (!ok) {
            total.failed = true;
            state.SkipWithError("decoding failed");
            break;
        }
        total.wall += wall;
        total.cpu += cpu;
        total.audioSeconds += c->audioSeconds;
        total.bytes += pass.bytes;
        total.outRate = pass.outRate;
    }
    reader.uninit();
    if (total.wall > 0) {
        state.counters["x_realtime"] = total.audioSeconds / total.wall;
        state.counters["cpu_s_per_min"] = total.cpu / (total.audioSeconds / 60.0);
        state.counters["out_MB"] = total.bytes / 1e6 / state.iterations();
    }
    gResults[c->name + "/" + readerName] = total;
}


fixtures::PcmSpec pcm(int rate, int bits, double seconds) {
    fixtures::PcmSpec spec;
    spec.sampleRate = rate;
    spec.channels = 2;
    spec.bits = bits;
    // Frames count sample times, not single samples: 44100 Hz for 20 s is 882000 frames whatever
    // the number of channels.
    spec.frames = static_cast<int64_t>(rate * seconds);
    return spec;
}

using bench::writeToneFlac;

// Writes every file; false (with a message) when a tool is missing.
bool prepareCases() {
    // Must exist before the first file name is built. The directory lives until main() resets the
    // pointer, as the benchmarks open the files again on each pass.
    gDir = std::make_unique<bench::TempDir>("sonvera-bench-reader");
    auto add = [](const std::string& name, const std::string& file, double seconds, Mode mode,
                  double target) { gCases.push_back({name, file, seconds, mode, target}); };

    const double kPcmSeconds = 20;
    struct PcmRow {
        const char* name;
        int rate, bits;
        double seconds;
        bool flac;
        double target;
    } pcmRows[] = {
        {"FLAC 16/44.1 (noise)", 44100, 16, kPcmSeconds, true, 0},
        {"FLAC 24/192 (noise)", 192000, 24, kPcmSeconds, true, 350},
        {"WAV 32/384", 384000, 32, 10, false, 0},
        {"WAV 32/768", 768000, 32, 10, false, 0},
    };
    for (const PcmRow& row : pcmRows) {
        // The name is made from rate, bits and type alone, as in pcm_44100_16.flac. Two rows equal
        // in all three would write the same file; the tone files avoid this with their own prefix.
        std::string file = gDir->file(bench::format("pcm_%d_%d.%s", row.rate, row.bits,
                                                    row.flac ? "flac" : "wav"));
        fixtures::PcmSpec spec = pcm(row.rate, row.bits, row.seconds);
        if (row.flac) {
            if (!fixtures::writeFlac(file, spec)) {
                fprintf(stderr, "bench: the flac tool failed for %s\n", row.name);
                return false;
            }
        } else {
            fixtures::writeWav(file, spec);
        }
        add(row.name, file, row.seconds, Mode::Pcm, row.target);
    }
    struct ToneRow {
        const char* name;
        int rate, bits;
        double target;
    } toneRows[] = {
        {"FLAC 16/44.1 (tone)", 44100, 16, 0},
        {"FLAC 24/192 (tone)", 192000, 24, 350},
    };
    for (const ToneRow& row : toneRows) {
        std::string file = gDir->file(bench::format("tone_%d_%d.flac", row.rate, row.bits));
        if (!writeToneFlac(file, row.rate, row.bits, kPcmSeconds)) {
            fprintf(stderr, "bench: the ffmpeg tool failed for %s\n", row.name);
            return false;
        }
        add(row.name, file, kPcmSeconds, Mode::Pcm, row.target);
    }
    {
        std::string file = gDir->file("mp3_44100.mp3");
        std::vector<uint8_t> cover;
        if (!fixtures::writeMp3WithCover(file, pcm(44100, 16, kPcmSeconds), {{"title", "bench"}},
                                         &cover)) {
            fprintf(stderr, "bench: the ffmpeg tool failed for MP3\n");
            return false;
        }
        add("MP3 320k 44.1", file, kPcmSeconds, Mode::Pcm, 0);
    }
    const double kDsdSeconds = 10;
    for (int multiple : {64, 128, 256, 512}) {
        // The rate counts one-bit samples per channel. DSD64 has 44100 * 64 = 2822400 of them per
        // second, which is 352800 bytes, or 3528000 bytes per channel for 10 s.
        int rate = 44100 * multiple;
        std::string file = gDir->file(bench::format("dsd%d.dsf", multiple));
        int64_t bytesPerChannel = static_cast<int64_t>(rate / 8 * kDsdSeconds);
        fixtures::writeDsf(file, 2, bytesPerChannel, rate);
        // The length is worked out from what dsfBytesPerChannel() returns, not from kDsdSeconds,
        // so a size that differs from the one asked for enters the figure. 3528000 bytes at DSD64
        // would give 3528000 * 8 / 2822400 = 10 s.
        double seconds = fixtures::dsfBytesPerChannel(bytesPerChannel) * 8.0 / rate;
        // Both cases read the same file, once as raw packets and once converted.
        add(bench::format("DSF DSD%d direct", multiple), file, seconds, Mode::DsdDirect, 0);
        add(bench::format("DSF DSD%d to PCM", multiple), file, seconds, Mode::DsdToPcm, 0);
    }
    return true;
}

void summarize() {
    for (const Case& c : gCases) {
        for (const char* readerName : {"read-ahead", "plain"}) {
            auto it = gResults.find(c.name + "/" + readerName);
            if (it == gResults.end()) continue;
            const Result& r = it->second;
            std::string label = c.name + " [" + readerName + "]";
            if (c.mode == Mode::DsdToPcm) label += bench::format(" -> %d Hz", r.outRate);
            if (r.failed || r.wall <= 0) {
                bench::addFigure({"reader: multiple of real time / CPU seconds per minute of audio", label, "failed", "", ""});
                continue;
            }
            double xrt = r.audioSeconds / r.wall;
            std::string target, verdict;
            if (c.targetRealtime > 0 && std::string(readerName) == "read-ahead") {
                target = bench::format(">= %.0fx", c.targetRealtime);
                verdict = xrt >= c.targetRealtime ? "ok" : "MISSED";
            }
            bench::addFigure({"reader: multiple of real time / CPU seconds per minute of audio",
                              label,
                              bench::format("%8.1fx %8.4f s/min", xrt,
                                            r.cpu / (r.audioSeconds / 60.0)),
                              target, verdict});
        }
    }
    // The read-ahead reader's CPU beside the plain reader's, per format.
    const double kMaxCpuRatio = 1.3;
    for (const Case& c : gCases) {
        auto ahead = gResults.find(c.name + "/read-ahead");
        auto plain = gResults.find(c.name + "/plain");
        if (ahead == gResults.end() || plain == gResults.end()) continue;
        const Result &a = ahead->second, &p = plain->second;
        if (a.failed || p.failed || a.audioSeconds <= 0 || p.audioSeconds <= 0 || p.cpu <= 0)
            continue;
        double ratio = (a.cpu / a.audioSeconds) / (p.cpu / p.audioSeconds);
        bench::addFigure({"reader: CPU of the read-ahead reader / CPU of the plain reader", c.name,
                          bench::format("%6.2fx", ratio), bench::format("<= %.1fx", kMaxCpuRatio),
                          ratio <= kMaxCpuRatio ? "ok" : "MISSED"});
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerFFmpeg();
    fprintf(stderr, "bench: generating audio files ...\n");
    if (!prepareCases()) return 1;
    int iterations = 3;
    if (const char* value = getenv("SONVERA_BENCH_ITERATIONS")) iterations = std::max(1, atoi(value));
    auto registerCase = [iterations](const Case& c, bool readAhead) {
        std::string name = "reader/" + c.name + (readAhead ? "/read-ahead" : "/plain");
        auto run = [&c, readAhead](benchmark::State& s) {
            if (readAhead)
                BM_Decode<CAVFileReaderExt>(s, &c, "read-ahead");
            else
                BM_Decode<CAVFileReader>(s, &c, "plain");
        };
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Iterations(iterations)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    };
    // The two readers take turns at going first, so that neither is always
    // the one that meets a format's file (and the process's state) first.
    for (size_t i = 0; i < gCases.size(); ++i) {
        bool readAheadFirst = i % 2 == 0;
        registerCase(gCases[i], readAheadFirst);
        registerCase(gCases[i], !readAheadFirst);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summarize();
    bench::printFigures(
        "media reader (read-ahead = the reader the engine uses; plain = demuxing inline)");
    gDir.reset();
    return 0;
}
