// CPU of the service while an AirPlay sender streams: idle receiver, a sender
// at real time (a timing request at the start, a sync packet a second), and
// the same sender flooding the timing port. Prints one line per case with
// the service's share of one core.
//
//   build/bench/bin/airplay_bench [seconds per case]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchUtil.h"
#include "RaopSender.h"
#include "ServiceRig.h"

namespace {

int freeTcpPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Service CPU (share of one core) while work runs.
double measure(pid_t pid, const std::function<void()>& work)
{
    bench::ProcessSample before, after;
    bench::sampleProcess(pid, before);
    work();
    bench::sampleProcess(pid, after);
    const double wall = after.wall - before.wall;
    return wall > 0 ? 100.0 * (after.schedCpu - before.schedCpu) / wall : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? atoi(argv[1]) : 5;
    bench::TempDir keys("airplay-bench");
    const std::string key = keys.file("airport.key");
    if (!WriteThrowawayAirplayKey(key)) {
        fprintf(stderr, "cannot write a key\n");
        return 1;
    }
    const int port = freeTcpPort();
    bench::Service service({{"AIRPLAY_KEY_FILE", key}, {"AIRPLAY_PORT", std::to_string(port)},
                            {"KORVEL_SPEED", "1"}, {"KORVEL_CAPTURE", "0"}},
                           1);
    if (!service.start()) {
        fprintf(stderr, "service: %s\n", service.why().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int frames = 44100 * seconds;
    std::vector<int16_t> audio(size_t(frames) * 2);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = int16_t((i * 2654435761u) >> 16);

    const double idle = measure(service.pid(), [&] { std::this_thread::sleep_for(std::chrono::seconds(seconds)); });

    RaopSender sender(key);
    bool ok = false;
    for (int i = 0; i < 100 && !ok; ++i) {
        ok = sender.start(port);
        if (!ok) {
            sender.vanish();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!ok) {
        fprintf(stderr, "sender: %s\n", sender.error().c_str());
        return 1;
    }
    const double streaming = measure(service.pid(), [&] { sender.sendAudio(audio, 44); });
    const double flooded = measure(service.pid(), [&] {
        // 2000 timing packets every 100 ms of audio: 20000 a second.
        const size_t step = 4410 * 2;
        for (size_t at = 0; at < audio.size(); at += step) {
            std::vector<int16_t> piece(audio.begin() + long(at),
                                       audio.begin() + long(std::min(audio.size(), at + step)));
            sender.floodTiming(2000);
            sender.sendAudio(piece, 44);
        }
    });
    sender.teardown();
    service.stop();
    printf("airplay receiver CPU (share of one core, %d s per case)\n", seconds);
    printf("  idle receiver                         %6.2f %%   (target under 1 %%)\n", idle);
    printf("  sender at real time, timing + sync    %6.2f %%   (target under 5 %%)\n", streaming);
    printf("  same, 20000 timing packets a second   %6.2f %%   (target under 10 %%)\n", flooded);
    return idle < 1 && streaming < 5 && flooded < 10 ? 0 : 3;
}
