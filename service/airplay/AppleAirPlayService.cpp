#include "airplay/AppleAirPlayService.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <shairplay/dnssd.h>
#include <shairplay/raop.h>
}

#include "Common.h"
#include "UrlUtils.h"
#include "airplay/AirPlaySession.h"
#include "airplay/Dmap.h"
#include "airplay/LogLimiter.h"
#include "control/PlayerController.h"
#include "media/Metadata.h"

namespace {

const char kDefaultKeyFile[] = "/usr/etc/airplay/airport.key";
const char kDefaultCoverFolder[] = "/root/zelk/html/cover/";
const char kCoverFileName[] = "airplay_cover.jpg";
const char kZeroHardwareAddress[6] = {0, 0, 0, 0, 0, 0};

// The library's log: at most this many lines a second.
constexpr int kLogLinesPerWindow = 20;
constexpr int64_t kLogWindowMs = 1000;

CAppleAirPlayService* self(void* cls) { return static_cast<CAppleAirPlayService*>(cls); }

void* audioInit(void* cls, int bits, int channels, int rate)
{
    return self(cls)->onAudioInit(bits, channels, rate);
}
void audioProcess(void* cls, void* session, const void* buffer, int length)
{
    self(cls)->onAudioData(session, buffer, length);
}
void audioDestroy(void* cls, void* session) { self(cls)->onAudioEnd(session); }
void audioFlush(void* cls, void* session) { self(cls)->onFlush(session); }
void audioVolume(void* cls, void* session, float db) { self(cls)->onVolume(session, db); }
void audioMetadata(void* cls, void* session, const void* buffer, int length)
{
    self(cls)->onMetadata(session, buffer, length);
}
void audioCoverArt(void* cls, void* session, const void* buffer, int length)
{
    self(cls)->onCoverArt(session, buffer, length);
}
void remoteControlId(void*, const char*, const char*)
{
    fprintf(stderr, "debug:airplay audio_flush\r\n");
}
void libraryLog(void* cls, int level, const char* message)
{
    self(cls)->onLibraryLog(level, message);
}

}  // namespace

CAppleAirPlayService::CAppleAirPlayService()
    : callbacks_(std::make_unique<raop_callbacks_s>()),
      metadata_(std::make_unique<CMetadata>()),
      logLimiter_(std::make_unique<LogLimiter>(kLogLinesPerWindow, kLogWindowMs))
{
    memset(callbacks_.get(), 0, sizeof(raop_callbacks_s));
}

CAppleAirPlayService::~CAppleAirPlayService()
{
    // The owner stops the receiver first; a receiver still serving would
    // have the library's threads call into a freed object.
    if (raop_ != nullptr || dnssd_ != nullptr)
        stop();
}

std::string CAppleAirPlayService::KeyFileFromEnvironment()
{
    const char* env = getenv("AIRPLAY_KEY_FILE");
    return env != nullptr && *env != '\0' ? std::string(env) : BoardPath(kDefaultKeyFile);
}

int CAppleAirPlayService::PortFromEnvironment()
{
    const char* env = getenv("AIRPLAY_PORT");
    const unsigned long value = strtoul(env != nullptr ? env : "5000", nullptr, 10) % 65536;
    return value == 0 ? 5000 : static_cast<int>(value);
}

std::string CAppleAirPlayService::CoverPathFromEnvironment()
{
    const char* env = getenv("ART_COVER_PATH");
    const std::string folder = env != nullptr ? std::string(env) : BoardPath(kDefaultCoverFolder);
    char path[1024];
    const bool slash = !folder.empty() && folder.back() == '/';
    snprintf(path, 1023, slash ? "%s%s" : "%s/%s", folder.c_str(), kCoverFileName);
    return path;
}

int CAppleAirPlayService::init()
{
    raop_callbacks_s& cb = *callbacks_;
    cb.cls = this;
    cb.audio_init = audioInit;
    cb.audio_process = audioProcess;
    cb.audio_destroy = audioDestroy;
    cb.audio_flush = audioFlush;
    cb.audio_set_volume = audioVolume;
    cb.audio_set_metadata = audioMetadata;
    cb.audio_set_coverart = audioCoverArt;
    cb.audio_remote_control_id = remoteControlId;
    cb.audio_set_progress = nullptr;

    const std::string keyFile = KeyFileFromEnvironment();
    FILE* key = fopen(keyFile.c_str(), "r");
    if (key == nullptr) {
        fprintf(stderr, "airplay: cannot read the key file %s: %s\n", keyFile.c_str(),
                strerror(errno));
    } else {
        fclose(key);
        int error = 0;
        raop_ = raop_init_from_keyfile(1, callbacks_.get(), keyFile.c_str(), &error);
    }
    if (raop_ == nullptr) {
        fprintf(stderr, "Could not initialize the RAOP service\n");
        fprintf(stderr, "Please make sure the airport.key file is in the current directory.\n");
        return -1;
    }
    // Before the server runs: the library calls it from its threads.
    raop_set_log_callback(raop_, libraryLog, this);

    // The DNS-SD library is loaded by name at run time and unloaded again by
    // dnssd_destroy; held here for the life of the process, so that what it
    // keeps stays attributable to it.
    static void* const dnssdLibrary = dlopen("libdns_sd.so", RTLD_LAZY | RTLD_NODELETE);
    (void)dnssdLibrary;
    int error = 0;
    dnssd_ = dnssd_init(&error);
    if (dnssd_ == nullptr) {
        fprintf(stderr, "ERROR: Could not initialize dnssd library!\n");
        fprintf(stderr, "------------------------------------------\n");
        fprintf(stderr, "You could try the following resolutions based on your OS:\n");
        fprintf(stderr, "Windows: Try installing http://support.apple.com/kb/DL999\n");
        fprintf(stderr, "Debian/Ubuntu: Try installing libavahi-compat-libdnssd-dev package\n");
        raop_destroy(raop_);
        raop_ = nullptr;
        return -1;
    }
    state_ = 1;
    return 0;
}

void CAppleAirPlayService::start()
{
    if (raop_ == nullptr || dnssd_ == nullptr)
        return;
    running_ = 1;
    const char* name = getenv("AIRPLAY_APNAME");
    if (name != nullptr && *name != '\0')
        serviceName_ = name;
    port_ = PortFromEnvironment();
#ifdef SONVERA_SHAIRPLAY_PACKAGED
    fprintf(stderr, "airplay: built with the packaged shairplay; a sender's timing packets "
                    "stall its audio thread\n");
#endif
    raop_set_log_level(raop_, RAOP_LOG_INFO);
    unsigned short port = static_cast<unsigned short>(port_);
    if (raop_start(raop_, &port, kZeroHardwareAddress, sizeof(kZeroHardwareAddress), "") < 0)
        fprintf(stderr, "airplay: cannot listen on port %d\n", port_);
    const int dnssdError = dnssd_register_raop(dnssd_, serviceName_.c_str(), port, kZeroHardwareAddress,
                                               sizeof(kZeroHardwareAddress), 0);
    if (dnssdError != 0)
        fprintf(stderr, "airplay: cannot announce \"%s\" over DNS-SD (error %d; is the mDNS daemon "
                        "running?); senders must be given the address\n",
                serviceName_.c_str(), dnssdError);
    state_ = 2;
}

void CAppleAirPlayService::stop()
{
    running_ = 0;
    if (dnssd_ != nullptr) {
        dnssd_unregister_raop(dnssd_);
        dnssd_destroy(dnssd_);
        dnssd_ = nullptr;
    }
    if (raop_ != nullptr) {
        raop_stop(raop_);
        raop_destroy(raop_);
        raop_ = nullptr;
    }
    state_ = 0;
}

void CAppleAirPlayService::getMetadataTexts(std::string& title, std::string& artist,
                                            std::string& album)
{
    const MetadataTexts texts = metadata_->getTexts();
    title = texts.title;
    artist = texts.artist;
    album = texts.album;
}

void* CAppleAirPlayService::onAudioInit(int bits, int channels, int rate)
{
    auto* session = new AirPlaySession();
    metadata_->clear();
    session->begin(controller_ != nullptr ? controller_->getPlayer() : nullptr, bits, channels, rate);
    return session;
}

void CAppleAirPlayService::onAudioData(void* session, const void* block, int length)
{
    if (session == nullptr || length <= 0)
        return;
    static_cast<AirPlaySession*>(session)->feed(static_cast<const uint8_t*>(block),
                                                static_cast<size_t>(length));
}

void CAppleAirPlayService::onAudioEnd(void* session)
{
    auto* s = static_cast<AirPlaySession*>(session);
    if (s == nullptr)
        return;
    s->end();
    delete s;
    fprintf(stderr, "client disconnected\r\n");
}

void CAppleAirPlayService::onFlush(void* session)
{
    if (session != nullptr)
        static_cast<AirPlaySession*>(session)->flush();
}

void CAppleAirPlayService::onVolume(void* session, float db)
{
    if (session == nullptr)
        return;
    const int percent = static_cast<AirPlaySession*>(session)->setVolumeDb(db);
    if (percent >= 0 && delegate_ != nullptr)
        delegate_->onAirplayVolume(percent);
}

void CAppleAirPlayService::onMetadata(void*, const void* block, int length)
{
    metadata_->clear();
    if (block != nullptr && length > 0)
        ReadDmapTrack(static_cast<const uint8_t*>(block), static_cast<size_t>(length), *metadata_);
    state_ = 3;
    if (delegate_ != nullptr)
        delegate_->onAirplayMetadata();
}

void CAppleAirPlayService::onCoverArt(void*, const void* picture, int length)
{
    const std::string path = CoverPathFromEnvironment();
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fprintf(stderr, "airplay: cannot write the cover %s: %s\n", path.c_str(), strerror(errno));
        return;
    }
    const size_t size = picture != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
    const bool written = size == 0 || fwrite(picture, 1, size, file) == size;
    if (fclose(file) != 0 || !written) {
        fprintf(stderr, "airplay: cannot write the cover %s\n", path.c_str());
        return;
    }
    if (IsHttpUrl(path.c_str())) {
        metadata_->setAlbumArtUrl(path);
    } else {
        const size_t slash = path.rfind('/');
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        metadata_->setAlbumArtUrl("http://" + serviceName_ + ".local/html/cover/" + base);
    }
}

void CAppleAirPlayService::onLibraryLog(int level, const char* message)
{
    // Debug lines are never shown: they carry the session's key material.
    if (level > RAOP_LOG_INFO || message == nullptr)
        return;
    long suppressed = 0;
    if (!logLimiter_->allow(GetTickMs(), suppressed))
        return;
    if (suppressed > 0)
        fprintf(stderr, "airplay: %ld library log lines suppressed\n", suppressed);
    fprintf(stderr, "airplay: %s\n", message);
}
