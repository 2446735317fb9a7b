// The online classical-music service's source plugin: claims track
// addresses of the service's web site, asks its web API for the track's
// stream address with a signed request and hands that address back to the
// engine through the conversion callback.
#pragma once

#include "net/HttpClient.h"
#include "plugin/MediaSourcePlugin.h"

#include <mutex>
#include <string>

// Settings of the plugin. The defaults are those of the build; the
// configuration file "/usr/etc/plugin/zaru.json" may replace each of them
// ("code", "key", and for test and demo set-ups "siteHost", "apiHost").
struct ZaruSettings {
    std::string siteHost = "www.zaru-classics.example";
    std::string apiHost = "api.zaru-classics.example";
    std::string code = "7d3f90a5-e61c-4b8a-a07e-3c5b19f2d648";
    std::string key = "3c0e5a7d12b9f4e6";

    // The defaults every new plugin starts from.
    static ZaruSettings BuildDefaults();
    static void SetBuildDefaults(const ZaruSettings& settings);
};

class CZaruSourcePlugin : public CMediaSourcePlugin, public IHttpWebClientObserver {
public:
    static const char* const kConfigPath; // "/usr/etc/plugin/zaru.json"
    // Longest reply body taken; a longer one fails the conversion.
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;

    CZaruSourcePlugin();
    ~CZaruSourcePlugin() override;

    int init() override;
    int applyConfig() override;
    int convert(const std::string& address, void* context, PluginCompletion callback) override;
    int canHandle(const std::string& address) override;
    void uninit() override;
    int match(const std::string& address) override;
    // The version 2 request (kept; the plugin manager uses the version 3
    // request of CZaruSourcePluginExt).
    int request(const std::string& address) override;

    void OnHttpConnected() override {}
    void OnHttpHeaders() override {}
    int OnHttpData(const char* data, int offset, int length) override;
    void OnHttpComplete() override;
    void OnHttpError(int code) override;
    int OnHttpEvent(int, int) override { return 1; }

    // The settings in force (after applyConfig).
    ZaruSettings settings() const;
    // The API address of the running request (secret values included:
    // for tests, never for output).
    std::string requestAddress() const;
    CHttpClient* httpClient() { return http_; }

protected:
    // The text after the last "/" of the address.
    static std::string LastPart(const std::string& address);
    // Value of a query key (substring match, at most 255 bytes); "" when none.
    static std::string QueryValue(const std::string& text, const char* key);
    // Starts the GET of the prepared address with the plugin's headers.
    int StartRequest(const std::string& apiAddress);

    CHttpClient* http_ = nullptr;
    std::string body_;
    std::string address_;
    mutable std::mutex settingsMutex_;
    ZaruSettings settings_;
};

// Version 3 of the API: signed play-address request, normal or hifi.
class CZaruSourcePluginExt : public CZaruSourcePlugin {
public:
    int request(const std::string& address) override;
    int hifi() const { return hifi_; }

private:
    int hifi_ = 0;
};

// Adds the plugin to the built-in plugins the plugin manager loads; the
// service calls it once at start-up.
void RegisterZaruSourcePlugin();
