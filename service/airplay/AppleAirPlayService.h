// The AirPlay audio receiver: an RAOP server and its DNS-SD announcement
// (shairplay). A sender's stream takes the shared audio output from the
// playback engine under the owner name "airplay" and gives it back when the
// sender leaves; the sender's volume, track data and cover follow.
//
// Settings (environment): AIRPLAY_KEY_FILE (the receiver's RSA private key,
// PKCS#1 PEM; none ships), AIRPLAY_APNAME (announced name), AIRPLAY_PORT
// (RAOP port, 5000), ART_COVER_PATH (folder of "airplay_cover.jpg").
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "control/AirplayStatus.h"

struct raop_s;
struct dnssd_s;
struct raop_callbacks_s;
class CMetadata;
class CPlayerController;
class LogLimiter;

class CAppleAirPlayService : public IAirplayStatus {
public:
    CAppleAirPlayService();
    virtual ~CAppleAirPlayService();
    CAppleAirPlayService(const CAppleAirPlayService&) = delete;
    CAppleAirPlayService& operator=(const CAppleAirPlayService&) = delete;

    // Main thread. Creates the RAOP server from the key file and the DNS-SD
    // handle; -1 (with the reason on stderr) when either fails, and the
    // receiver then stays inactive.
    int init();
    // Main thread, after init: listens on the port and announces the
    // service. Does nothing when init failed. Where the announcement fails
    // (no mDNS daemon) the server still serves on its port.
    void start();
    // Main thread: withdraws the announcement, stops and frees the server.
    void stop();

    // Main thread, before start; neither is owned.
    void setDelegate(CAirplayServiceDelegate* delegate) { delegate_ = delegate; }
    void setController(CPlayerController* controller) { controller_ = controller; }

    // The sender's track data (written by the library's threads).
    CMetadata* getMetadata() { return metadata_.get(); }
    // IAirplayStatus (any thread).
    int getState() override { return state_.load(); }
    void getMetadataTexts(std::string& title, std::string& artist, std::string& album) override;

    // The announced name and the port start() uses.
    std::string serviceName() const { return serviceName_; }
    int port() const { return port_; }

    // Settings as start() and the cover handler read them.
    static int PortFromEnvironment();
    static std::string CoverPathFromEnvironment();
    static std::string KeyFileFromEnvironment();

    // The library's callbacks (its threads).
    void* onAudioInit(int bits, int channels, int rate);
    void onAudioData(void* session, const void* block, int length);
    void onAudioEnd(void* session);
    void onFlush(void* session);
    void onVolume(void* session, float db);
    void onMetadata(void* session, const void* block, int length);
    void onCoverArt(void* session, const void* picture, int length);
    void onLibraryLog(int level, const char* message);

private:
    std::string serviceName_ = "zelk-z1m";
    std::atomic<int> state_{0};
    raop_s* raop_ = nullptr;
    std::unique_ptr<raop_callbacks_s> callbacks_;
    dnssd_s* dnssd_ = nullptr;
    std::atomic<int> running_{0};
    CPlayerController* controller_ = nullptr;
    std::unique_ptr<CMetadata> metadata_;
    CAirplayServiceDelegate* delegate_ = nullptr;
    std::unique_ptr<LogLimiter> logLimiter_;
    int port_ = 5000;
};
