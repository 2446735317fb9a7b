// Starts the online music service's stand-in (bin/zaru_standin) on a free
// loopback port for the lifetime of the object.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace nettest {

class ZaruStandIn {
public:
    // workDir receives the stand-in's port file and output log. With a
    // certificate and key (PEM files) it also serves over https (tlsPort()).
    ZaruStandIn(const std::string& workDir, const std::string& code, const std::string& key,
                const std::string& audioFile, const std::string& hifiAudioFile = "",
                const std::string& tlsCertFile = "", const std::string& tlsKeyFile = "");
    ~ZaruStandIn();
    ZaruStandIn(const ZaruStandIn&) = delete;
    ZaruStandIn& operator=(const ZaruStandIn&) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // The https port, 0 without TLS.
    uint16_t tlsPort() const { return tlsPort_; }
    // "127.0.0.1:<port>", the value of the plugin's API host setting.
    std::string host() const;
    // The play-address requests the stand-in has seen, each with its
    // "target", "params" (query names in order) and "headers" (in order).
    Json::Value requests() const;
    // Path of the stand-in's output.
    const std::string& logPath() const { return log_; }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    uint16_t tlsPort_ = 0;
    std::string log_;
};

// A raw HTTP/1.0 GET on loopback; returns the whole response ("" on failure).
std::string HttpGetLoopback(uint16_t port, const std::string& target, int timeoutMs = 20000);

} // namespace nettest
