// The service's figures for files on an SMB share: a Samba server on loopback.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "SambaServer.h"
#include "ServiceBench.h"

namespace servicebench {

namespace {

constexpr const char* kSmb = "service: files on an SMB share (Samba on loopback)";

} // namespace

// Takes the start latency first and the CPU load second, each with a service of its own. Failures
// become "not measured" lines, so the report still shows what was attempted.
void measureSmb() {
    // Declared before both services, so the share is still there when they are destroyed.
    SambaServer smb;
    const std::string firstName = "play to first byte at the board (FLAC 16/44.1 on the share)";
    if (!smb.start()) {
        notMeasured(kSmb, firstName, smb.reason());
        notMeasured(kSmb, "CPU while playing from the share", smb.reason());
        return;
    }
    fixtures::PcmSpec spec;
    // 30 s at 44100 frames a second; the other fields keep PcmSpec's defaults.
    spec.frames = 44100 * 30;
    if (!fixtures::writeFlac(smb.shareFile("pattern.flac"), spec) ||
        !bench::writeToneFlac(smb.shareFile("tone44.flac"), 44100, 16, 60) ||
        !bench::writeToneFlac(smb.shareFile("tone192.flac"), 192000, 24, 60)) {
        notMeasured(kSmb, firstName, "the audio files could not be written");
        return;
    }
    {
        // The block destroys this service before the CPU part starts another one with a different
        // environment.
        Service service({}, 1);
        Client client;
        if (!service.start() || !registerClient(client, service.port(), "bench")) {
            notMeasured(kSmb, firstName, "the service did not start");
            return;
        }
        std::vector<double> firstByte;
        for (int run = 0; run < 5; ++run) {
            // Read before the play request, so that growth is counted from this run's starting
            // size.
            int64_t before = service.captureSize();
            double sent = sendPlay(client, smb.url("pattern.flac"));
            double first = pollUntil([&] { return service.captureSize() > before; });
            // A timeout ends the series, but earlier runs still count: a failure in the third
            // leaves a figure marked "(2 runs)".
            if (std::isnan(first)) break;
            // Seconds to milliseconds: sent at 12.000 and first seen at 12.085 gives 85 ms.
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
    // Checked inside the loop rather than here, so that each file gets its own "not measured"
    // line.
    bool ready = service.start() && registerClient(client, service.port(), "bench");
    for (const char* name : {"tone44.flac", "tone192.flac"}) {
        // One side is made a std::string so that the text is compared; two plain char pointers
        // would compare addresses.
        std::string row = bench::format("CPU playing %s from the share, %.0f s",
                                        name == std::string("tone44.flac") ? "FLAC 16/44.1"
                                                                           : "FLAC 24/192",
                                        span);
        if (!ready) {
            notMeasured(kSmb, row, "the service did not start");
            continue;
        }
        // One client serves both files, so the count taken here keeps the first file's "playing"
        // notice from satisfying the second wait.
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
        // The next file is requested only after this stop has been answered or its wait has ended.
        stopAndWait(client);
    }
}

} // namespace servicebench
