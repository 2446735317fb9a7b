// What the parts of the service's end-to-end benchmark (service_bench.cpp)
// share: the generated media, the client steps and the measuring helpers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "ServiceRig.h"

namespace servicebench {

using bench::Client;
using bench::Service;

void sleepMs(int ms);
// NAN for no values.
double median(std::vector<double> values);
double worst(const std::vector<double>& values);
// A figure that could not be taken, with the reason in its place.
void notMeasured(const char* group, const std::string& name, const std::string& why,
                 const std::string& target = "");
// "ok" below the limit, "MISSED" at or above it, "" for NAN.
std::string verdictBelow(double value, double limit);
// Polls fn every ~100 us until it holds; the time it first held, or NAN.
double pollUntil(const std::function<bool()>& fn, int timeoutMs = 20000);

struct Media {
    std::string patternFlac;  // 16/44.1 pseudo-random pattern, for placing seeks
    double patternSeconds = 60;
    std::string toneFlac44, toneFlac192;  // tones: CPU while playing
    std::string wav768, dsd512;           // the largest formats
};

// Writes the files of Media into dir; false when one could not be written.
bool prepareMedia(const bench::TempDir& dir, Media& media);
// Connects and registers; false without a "register" reply.
bool registerClient(Client& client, int port, const std::string& name);
// Asks the service to play a file as the front panel does; the send time.
double sendPlay(Client& client, const std::string& file);
// Sends "stop" and waits for its reply.
bool stopAndWait(Client& client);
// The frame of the 16-bit pattern (as 32-bit samples) that a capture frame
// holds, searched in [from, to); -1 when none.
int64_t locateFrame(const uint8_t* frame, int64_t from, int64_t to);
// SONVERA_BENCH_SPAN in seconds, default 10.
double spanSeconds();
// CPU over the span; threads lists the busiest threads ("tid name: cpu %,
// wake-ups per second"), the polling ones show many wake-ups.
bool cpuOver(pid_t pid, double span, double& statPercent, double& schedPercent,
             std::vector<std::string>& threads);

// The parts in files of their own.
void measureSmb();
void measurePeer(const Media& media);

} // namespace servicebench
