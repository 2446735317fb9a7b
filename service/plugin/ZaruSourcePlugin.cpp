/*
 * Turns a track address of the configured site into a stream address. canHandle checks the host
 * and the last path part, convert stores the callback and calls request, and request builds a
 * signed API address that StartRequest fetches. The HTTP client then reports back to the plugin:
 * OnHttpData gathers the body and says when it is whole, OnHttpComplete parses the JSON, and
 * OnHttpError passes a failure on; the last two end the conversion through complete. init has to
 * run before a request, since it makes the client. settingsMutex_ guards the settings, the request
 * address and the body.
 */
#include "plugin/ZaruSourcePlugin.h"

#include "Common.h"
#include "Md5.h"
#include "UrlUtils.h"
#include "config/ConfigFile.h"
#include "net/NetLog.h"
#include "plugin/PluginMgr.h"

#include <json/json.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

std::mutex gDefaultsMutex;
// Copied by the constructor, so a change made through SetBuildDefaults reaches plugins created
// later, not those that already exist.
ZaruSettings gDefaults;

const char kUserAgent[] = "Mozilla/5.0 (X11; Ubuntu; Linux i686; rv:57.0) Gecko/20100101 Firefox/57.0";
const char kAccept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

// asString would also turn a number into text, so the type is tested first: a reply code of 0 sent
// as a number is not taken for the string "0".
bool IsJsonText(const Json::Value& v) { return v.isString(); }

// Missing members, and empty arrays or objects in their place, do not count.
bool Present(const Json::Value& v)
{
    // A member that is absent arrives here as the null default handed to get, so it is treated
    // like an explicit null.
    if (v.isNull())
        return false;
    if ((v.isArray() || v.isObject()) && v.empty())
        return false;
    // Scalars count even when blank: a "msg" of "" is present, while [] or {} is not.
    return true;
}

} // namespace

const char* const CZaruSourcePlugin::kConfigPath = "/usr/etc/plugin/zaru.json";

ZaruSettings ZaruSettings::BuildDefaults()
{
    std::lock_guard<std::mutex> lock(gDefaultsMutex);
    return gDefaults;
}

void ZaruSettings::SetBuildDefaults(const ZaruSettings& settings)
{
    std::lock_guard<std::mutex> lock(gDefaultsMutex);
    gDefaults = settings;
}

// The host is set from the defaults at once, so match works before applyConfig has run. The HTTP
// client is not made until init.
CZaruSourcePlugin::CZaruSourcePlugin()
    : settings_(ZaruSettings::BuildDefaults())
{
    setName("Zaru Media Plugin");
    setHost(settings_.siteHost);
    setDescription("Zaru Media Source Provider Plugin");
}

CZaruSourcePlugin::~CZaruSourcePlugin()
{
    // The client reports to this object, so it is stopped and deleted while the body and its mutex
    // still exist. After an explicit uninit this second call does nothing.
    uninit();
}

ZaruSettings CZaruSourcePlugin::settings() const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return settings_;
}

std::string CZaruSourcePlugin::requestAddress() const
{
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return address_;
}

int CZaruSourcePlugin::init()
{
    // A second init is refused and leaves the existing client in place.
    if (http_ != nullptr)
        return -1;
    http_ = new CHttpClient(this);
    return 0;
}

void CZaruSourcePlugin::uninit()
{
    if (http_ == nullptr)
        return;
    http_->Stop();
    delete http_;
    http_ = nullptr;
}

int CZaruSourcePlugin::applyConfig()
{
    CConfigFile config;
    const std::string path = BoardPath(kConfigPath);
    if (config.loadConfigFile(path.c_str()) != 0)
        return 0; // missing or unreadable: the defaults stay
    (void)config.GetString("Id");
    std::lock_guard<std::mutex> lock(settingsMutex_);
    // An empty result means "not given", here and for the values below, so the file can replace a
    // setting but cannot blank it.
    std::string code = config.GetString("code");
    if (!code.empty()) {
        settings_.code = code;
        printf("zaru: account code replaced by the configuration file\r\n");
    }
    std::string key = config.GetString("key");
    if (!key.empty())
        settings_.key = key;
    std::string site = config.GetString("siteHost");
    if (!site.empty()) {
        settings_.siteHost = site;
        // match compares against the host kept in the base class, so a new siteHost has to be
        // stored there too; otherwise the plugin would go on claiming the old site.
        setHost(site);
    }
    std::string api = config.GetString("apiHost");
    if (!api.empty())
        settings_.apiHost = api;
    return 0;
}

int CZaruSourcePlugin::match(const std::string& address)
{
    std::string scheme, host;
    int port = 0, tls = 0;
    // An address that cannot be parsed is no match, not an error. Scheme, port and TLS flag are
    // filled in by the parser but play no part in the comparison.
    if (CHttpClient::ParseHostPort(address, scheme, host, port, tls) != 0)
        return 0;
    std::string site = getHost();
    return host.size() == site.size() && strcasecmp(host.c_str(), site.c_str()) == 0 ? 1 : 0;
}

std::string CZaruSourcePlugin::LastPart(const std::string& address)
{
    size_t slash = address.rfind('/');
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

std::string CZaruSourcePlugin::QueryValue(const std::string& text, const char* key)
{
    char value[256] = {0};
    // The limit of 255 leaves the last byte of the buffer for the terminator. A non-zero result
    // gives an empty string, which callers cannot tell from an empty value.
    if (GetUrlQueryValue(text.c_str(), key, value, 255) != 0)
        return std::string();
    value[255] = '\0';
    return value;
}

int CZaruSourcePlugin::canHandle(const std::string& address)
{
    if (match(address) != 1)
        return 0;
    std::string last = LastPart(address);
    // Looks for the names alone. A value that is missing turns up later as an empty string in
    // request.
    return last.find("uid") != std::string::npos && last.find("snid") != std::string::npos ? 1 : 0;
}

int CZaruSourcePlugin::convert(const std::string& address, void* context, PluginCompletion callback)
{
    // The callback and its context must be stored before the request starts, because the
    // conversion may complete before request returns.
    CMediaSourcePlugin::convert(address, context, callback);
    return request(address) == 0 ? 0 : -1;
}

int CZaruSourcePlugin::StartRequest(const std::string& apiAddress)
{
    // There is no client before init or after uninit.
    if (http_ == nullptr)
        return -1;
    // Reset first: it ends the previous request's worker, which writes the
    // body, before the body is cleared for this one.
    http_->Reset();
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        body_.clear();
        address_ = apiAddress;
    }
    http_->GetRequestHeaders().Set("User-Agent", kUserAgent);
    http_->GetRequestHeaders().Set("Accept", kAccept);
    return http_->GetUrl(apiAddress.c_str()) != 0 ? -1 : 0;
}

int CZaruSourcePlugin::request(const std::string& address)
{
    const std::string last = LastPart(address);
    const std::string userId = QueryValue(last, "uid");
    const std::string snid = QueryValue(last, "nid");
    size_t question = last.find('?');
    // The track id is what stands before the "?", cut to 255 characters: "123?uid=5&snid=9" gives
    // "123". Without a "?" it is empty.
    const std::string trackId = question == std::string::npos ? std::string() : last.substr(0, question).substr(0, 255);
    const ZaruSettings s = settings();
    char timestamp[32];
    snprintf(timestamp, sizeof(timestamp), "%" PRId64, GetTickMs());
    // The key enters the address through this digest alone. The same timestamp text is hashed here
    // and appended below, so the receiver has the value that went into the digest.
    const std::string digest = Md5Hex(trackId + snid + s.code + s.key + timestamp);
    if (digest.empty())
        return -1;
    const std::string signature = digest + timestamp;
    const std::string api = "http://" + s.apiHost + "/v2/track/play-address?code=" + s.code + "&vcode=" + signature +
                            "&snid=" + snid + "&uid=" + userId + "&trackId=" + trackId;
    return StartRequest(api);
}

int CZaruSourcePluginExt::request(const std::string& address)
{
    const std::string last = LastPart(address);
    const std::string userId = QueryValue(last, "uid");
    const std::string snid = QueryValue(last, "nid"); // also finds the "nid" of "snid"
    const std::string type = QueryValue(last, "type");
    // Case is ignored, and a missing type gives "", which selects the normal path.
    hifi_ = (strcasecmp(type.c_str(), "flac") == 0 || strcasecmp(type.c_str(), "hifi") == 0) ? 1 : 0;
    size_t question = last.find('?');
    const std::string trackId = question == std::string::npos ? std::string() : last.substr(0, question).substr(0, 255);
    const ZaruSettings s = settings();
    char timestamp[32];
    snprintf(timestamp, sizeof(timestamp), "%" PRId64, GetTickMs());
    // Unlike the version 2 request, this digest covers neither the track id nor snid.
    const std::string digest = Md5Hex(s.code + s.key + timestamp);
    if (digest.empty())
        return -1;
    const std::string sign = digest + timestamp;
    const std::string api = "http://" + s.apiHost +
                            (hifi_ ? "/v3/track/play-address-hifi" : "/v3/track/play-address") +
                            "?apiKey=" + s.code + "&sign=" + sign + "&snid=" + snid + "&userId=" + userId +
                            "&trackId=" + trackId;
    return StartRequest(api);
}

int CZaruSourcePlugin::OnHttpData(const char* data, int offset, int length)
{
    size_t size;
    {
        std::lock_guard<std::mutex> lock(settingsMutex_);
        body_.append(data + offset);
        // Taken under the lock so that the tests below can run without it.
        size = body_.size();
    }
    const int status = http_->GetStatusCode();
    if (status >= 300 && status <= 399)
        return 0; // a redirection is not followed
    if (size > kMaxBodyBytes) {
        printf("zaru: reply larger than %zu bytes, dropped\r\n", kMaxBodyBytes);
        return 0; // complete: the body fails to parse
    }
    const std::string lengthHeader = http_->GetResponseHeaders().Get("Content-Length");
    if (lengthHeader.empty())
        return length; // no length given: the body ends with the connection
    long expected = std::atol(lengthHeader.c_str());
    // Returning length asks for more data, 0 ends the body. With a Content-Length of 100, 60
    // gathered bytes give length and 100 give 0.
    return static_cast<long>(size) < expected ? length : 0;
}

void CZaruSourcePlugin::OnHttpComplete()
{
    if (http_->GetStatusCode() != 200) {
        complete(-1, nullptr);
        return;
    }
    std::string body;
    {
        // The copy lets the lock go before complete runs the callback, which could start another
        // conversion and need this mutex, which is not recursive.
        std::lock_guard<std::mutex> lock(settingsMutex_);
        body = body_;
    }
    NetPrint("response body:\r\n%s\r\n", body.c_str());
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(body, root, true) || !root.isObject()) {
        printf("zaru:parse json data  fails\r\n");
        NetPrint("%s\r\n", body.c_str());
        complete(-1, nullptr);
        return;
    }
    const Json::Value code = root.get("code", Json::Value());
    const Json::Value msg = root.get("msg", Json::Value());
    const Json::Value data = root.get("data", Json::Value());
    if (!Present(code) || !Present(msg)) {
        complete(-1, nullptr);
        return;
    }
    // Both accepted codes must be strings; a code that is present but of another type ends as a
    // failure below.
    const bool ok = IsJsonText(code) && (code.asString() == "0" || code.asString() == "success");
    if (ok && data.isString()) {
        // The stream address is used as given: https stays https.
        const std::string stream = data.asString();
        printf("debug: get play url success\r\n");
        NetPrint("play url:%s\r\n", stream.c_str());
        // The text belongs to a local string, so the callback must copy it if it needs the address
        // after returning.
        complete(0, stream.c_str());
        return;
    }
    NetPrint("debug: get play url fails,%s\r\n", msg.isString() ? msg.asString().c_str() : "");
    NetPrint("response message:\r\n%s\r\n", body.c_str());
    complete(-1, nullptr);
}

void CZaruSourcePlugin::OnHttpError(int code)
{
    complete(code, nullptr);
}

void RegisterZaruSourcePlugin()
{
    // Registers the version 3 class. The manager calls the factory in loadPlugins and owns the
    // plugin once it is appended.
    CPluginMgr::registerBuiltin("zaru", [] { return new CZaruSourcePluginExt(); });
}
