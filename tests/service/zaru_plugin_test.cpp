#include "LoopbackServer.h"
#include "ScratchDir.h"
#include "ZaruStandIn.h"
#include "Common.h"
#include "LaunchLog.h"
#include "config/ConfigFile.h"
#include "plugin/PluginMgr.h"
#include "plugin/ZaruSourcePlugin.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using nettest::ZaruStandIn;

namespace {

const char kCode[] = "0b6f2c1e-93d4-4a7b-8e25-6c1d9f0a3b47";
const char kKey[] = "9a1e4c7b3d5f2086";
const char kSite[] = "www.zaru-classics.example";

// Collects conversion results, as the engine's callback would.
struct Completions {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<std::pair<int, std::string>> results;

    static int Callback(void* context, CMediaSourcePlugin*, int error, const char* address)
    {
        auto* self = static_cast<Completions*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->results.emplace_back(error, address ? address : "");
        self->cond.notify_all();
        return 0;
    }
    bool Wait(size_t count, int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return results.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
    std::pair<int, std::string> At(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.at(i);
    }
};

std::string TrackAddress(const std::string& trackId, const std::string& query)
{
    return std::string("https://") + kSite + "/album/17/track/" + trackId + "?" + query;
}

struct ZaruFixture : ::testing::Test {
    ScratchDir board;
    std::unique_ptr<ScopedEnv> root;
    std::unique_ptr<ZaruStandIn> standIn;
    std::string audio;
    std::string hifiAudio;

    void SetUp() override
    {
        root.reset(new ScopedEnv("BOARD_ROOT", board.path()));
        audio = board.write("media/normal.mp3", std::string(3000, 'm'));
        hifiAudio = board.write("media/hifi.flac", std::string(5000, 'f'));
        standIn.reset(new ZaruStandIn(board.path(), kCode, kKey, audio, hifiAudio));
        ASSERT_TRUE(standIn->ok()) << ScratchDir::read(standIn->logPath());
    }
    void WriteConfig(const std::string& json) { board.write("usr/etc/plugin/zaru.json", json); }
    void StandardConfig(const std::string& key = kKey, const std::string& code = kCode)
    {
        WriteConfig("{\n  \"Id\" : \"test\",\n  \"code\" : \"" + code + "\",\n  \"key\" : \"" + key +
                    "\",\n  \"apiHost\" : \"" + standIn->host() + "\"\n}\n");
    }
    // Runs one conversion to its end; returns the result.
    std::pair<int, std::string> Convert(CZaruSourcePlugin& plugin, const std::string& address)
    {
        Completions done;
        EXPECT_EQ(plugin.convert(address, &done, &Completions::Callback), 0) << address;
        EXPECT_TRUE(done.Wait(1)) << address;
        std::pair<int, std::string> r = done.Count() ? done.At(0) : std::make_pair(-999, std::string());
        plugin.httpClient()->Close(); // the worker is gone before `done`
        EXPECT_EQ(done.Count(), 1u);
        return r;
    }
};

} // namespace

TEST_F(ZaruFixture, NamesAndClaims)
{
    CZaruSourcePluginExt plugin;
    EXPECT_EQ(plugin.getName(), "Zaru Media Plugin");
    EXPECT_EQ(plugin.getDescription(), "Zaru Media Source Provider Plugin");
    EXPECT_EQ(plugin.getHost(), kSite);
    struct Case {
        std::string address;
        int match, handle;
    } cases[] = {
        {TrackAddress("42", "uid=1&snid=2&type=flac"), 1, 1},
        {"http://WWW.ZARU-CLASSICS.EXAMPLE/t/42?uid=1&snid=2", 1, 1},
        {TrackAddress("42", "uid=1&nid=2"), 1, 0},
        {TrackAddress("42", "snid=2"), 1, 0},
        {"https://other.example/t/42?uid=1&snid=2", 0, 0},
        {"ftp://www.zaru-classics.example/t/42?uid=1&snid=2", 0, 0},
        {"/music/a.flac", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plugin.match(c.address), c.match) << c.address;
        EXPECT_EQ(plugin.canHandle(c.address), c.handle) << c.address;
    }
}

TEST_F(ZaruFixture, SignedRequestsNormalAndHifi)
{
    StandardConfig();
    CZaruSourcePluginExt plugin;
    ASSERT_EQ(plugin.init(), 0);
    EXPECT_EQ(plugin.init(), -1);
    ASSERT_EQ(plugin.applyConfig(), 0);
    struct Case {
        const char* type;
        bool hifi;
    } cases[] = {{"type=flac", true}, {"type=FLAC", true}, {"type=HiFi", true},
                 {"type=mp3", false}, {"", false},         {"type=ogg", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::string trackId = "90" + std::to_string(n++);
        std::string query = std::string("uid=77&snid=5150") + (c.type[0] ? "&" : "") + c.type;
        auto result = Convert(plugin, TrackAddress(trackId, query));
        EXPECT_EQ(result.first, 0);
        EXPECT_EQ(plugin.hifi(), c.hifi ? 1 : 0);
        std::string expected = "http://" + standIn->host() + (c.hifi ? "/stream/hifi/" : "/stream/std/") + trackId +
                               (c.hifi ? ".flac" : ".mp3") + "?userId=77";
        EXPECT_EQ(result.second, expected);
        // The request went to the right path with the right parameters, in
        // name order, and the stand-in accepted its signature.
        std::string api = plugin.requestAddress();
        EXPECT_NE(api.find(c.hifi ? "/v3/track/play-address-hifi?" : "/v3/track/play-address?"), std::string::npos);
        Json::Value seen = standIn->requests();
        ASSERT_TRUE(seen.isArray());
        ASSERT_GE(seen.size(), 1u);
        const Json::Value& last = seen[seen.size() - 1];
        EXPECT_EQ(last["trackId"].asString(), trackId);
        EXPECT_EQ(last["snid"].asString(), "5150");
        EXPECT_EQ(last["userId"].asString(), "77");
        EXPECT_EQ(last["hifi"].asInt(), c.hifi ? 1 : 0);
        EXPECT_EQ(last["code"].asString(), "0");
        // As sent: the parameters in name order; the four headers, written
        // in name order too.
        std::vector<std::string> params, headers;
        for (const Json::Value& name : last["params"])
            params.push_back(name.asString());
        EXPECT_EQ(params, (std::vector<std::string>{"apiKey", "sign", "snid", "trackId", "userId"}));
        std::map<std::string, std::string> values;
        for (const Json::Value& h : last["headers"]) {
            headers.push_back(h["name"].asString());
            values[h["name"].asString()] = h["value"].asString();
        }
        EXPECT_EQ(headers, (std::vector<std::string>{"Accept", "Connection", "Host", "User-Agent"}));
        EXPECT_EQ(values["User-Agent"], "Mozilla/5.0 (X11; Ubuntu; Linux i686; rv:57.0) Gecko/20100101 Firefox/57.0");
        EXPECT_EQ(values["Accept"], "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        EXPECT_EQ(values["Host"], standIn->host());
        EXPECT_EQ(last["target"].asString().rfind(std::string(c.hifi ? "/v3/track/play-address-hifi" : "/v3/track/play-address") +
                                                      "?apiKey=" + kCode + "&sign=", 0),
                  0u)
            << last["target"].asString();
    }
    // The stream address it handed out really serves the file.
    std::string stream = nettest::HttpGetLoopback(standIn->port(), "/stream/hifi/900.flac");
    EXPECT_NE(stream.find("200 OK"), std::string::npos);
    EXPECT_NE(stream.find(std::string(5000, 'f')), std::string::npos);
    plugin.uninit();
}

TEST_F(ZaruFixture, SignatureWithWrongSecretsIsRefused)
{
    struct Case {
        const char* name;
        std::string key, code, standInCode;
    } cases[] = {
        {"wrong key", "0000000000000000", kCode, "40102"},
        {"wrong code", kKey, "ffffffff-0000-0000-0000-000000000000", "40101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandardConfig(c.key, c.code);
        CZaruSourcePluginExt plugin;
        ASSERT_EQ(plugin.init(), 0);
        plugin.applyConfig();
        auto result = Convert(plugin, TrackAddress("5", "uid=1&snid=2&type=mp3"));
        EXPECT_EQ(result.first, -1);
        EXPECT_EQ(result.second, "");
        Json::Value seen = standIn->requests();
        ASSERT_GE(seen.size(), 1u);
        EXPECT_EQ(seen[seen.size() - 1]["code"].asString(), c.standInCode);
    }
}

TEST_F(ZaruFixture, RepliesTheServiceMaySend)
{
    StandardConfig();
    CZaruSourcePluginExt plugin;
    ASSERT_EQ(plugin.init(), 0);
    plugin.applyConfig();
    struct Case {
        const char* trackId;
        int error;
        std::string prefix; // of the address on success
    } cases[] = {
        {"word", 0, "http://"},
        {"https", 0, "https://127.0.0.1:"}, // https stays https
        {"malformed", -1, ""},
        {"numeric", -1, ""},
        {"nomsg", -1, ""},
        {"notdata", -1, ""},
        {"notfound", -1, ""},
        {"http500", -1, ""},
        // How the answer arrives: the plugin reads the whole body.
        {"pieces", 0, "http://"},
        {"nolength", 0, "http://"},
        {"slow", 0, "http://"},
        {"late-1500", 0, "http://"},
        // A redirection is not followed: the conversion fails cleanly.
        {"redirect", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trackId);
        auto result = Convert(plugin, TrackAddress(c.trackId, "uid=1&snid=2"));
        EXPECT_EQ(result.first, c.error);
        if (c.error == 0)
            EXPECT_EQ(result.second.rfind(c.prefix, 0), 0u) << result.second;
        else
            EXPECT_EQ(result.second, "");
    }
}

TEST_F(ZaruFixture, TransportFailureReportsTheClientsCode)
{
    nettest::ClosedPort closed;
    WriteConfig(std::string("{ \"code\" : \"") + kCode + "\", \"key\" : \"" + kKey +
                "\", \"apiHost\" : \"127.0.0.1:" + std::to_string(closed.port()) + "\" }");
    CZaruSourcePluginExt plugin;
    ASSERT_EQ(plugin.init(), 0);
    plugin.applyConfig();
    auto result = Convert(plugin, TrackAddress("1", "uid=1&snid=2"));
    EXPECT_EQ(result.first, -7);
}

TEST_F(ZaruFixture, ConfigurationReplacesDefaults)
{
    {
        SCOPED_TRACE("no file");
        CZaruSourcePluginExt plugin;
        EXPECT_EQ(plugin.applyConfig(), 0);
        ZaruSettings defaults;
        EXPECT_EQ(plugin.settings().code, defaults.code);
        EXPECT_EQ(plugin.settings().key, defaults.key);
        EXPECT_EQ(plugin.settings().code, "7d3f90a5-e61c-4b8a-a07e-3c5b19f2d648");
        EXPECT_EQ(plugin.settings().key, "3c0e5a7d12b9f4e6");
    }
    {
        SCOPED_TRACE("empty key keeps the key, code applies");
        WriteConfig("{ \"Id\" : \"x\", \"code\" : \"11111111-2222-3333-4444-555555555555\", \"key\" : \"\" }");
        CZaruSourcePluginExt plugin;
        testing::internal::CaptureStdout();
        EXPECT_EQ(plugin.applyConfig(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(plugin.settings().code, "11111111-2222-3333-4444-555555555555");
        EXPECT_EQ(plugin.settings().key, "3c0e5a7d12b9f4e6");
        EXPECT_EQ(out.find("11111111-2222"), std::string::npos) << out;
    }
    {
        SCOPED_TRACE("broken file leaves defaults");
        WriteConfig("{ \"code\" : \"abc\", broken and long enough");
        CZaruSourcePluginExt plugin;
        EXPECT_EQ(plugin.applyConfig(), 0);
        EXPECT_EQ(plugin.settings().code, "7d3f90a5-e61c-4b8a-a07e-3c5b19f2d648");
    }
}

TEST_F(ZaruFixture, EncipheredConfigurationIsRead)
{
    CConfigFile saved;
    saved.SetString("Id", "board-7");
    saved.SetString("code", kCode);
    saved.SetString("key", kKey);
    saved.SetString("apiHost", standIn->host());
    const std::string path = BoardPath(CZaruSourcePlugin::kConfigPath);
    board.mkdirs("usr/etc/plugin");
    ASSERT_EQ(saved.saveConfigFile(1, path.c_str()), 0);
    ASSERT_NE(ScratchDir::read(path)[0], '{'); // really enciphered
    CZaruSourcePluginExt plugin;
    ASSERT_EQ(plugin.init(), 0);
    plugin.applyConfig();
    EXPECT_EQ(plugin.settings().code, kCode);
    EXPECT_EQ(plugin.settings().apiHost, standIn->host());
    auto result = Convert(plugin, TrackAddress("31", "uid=1&snid=2&type=flac"));
    EXPECT_EQ(result.first, 0);
}

TEST_F(ZaruFixture, NoSecretInOutput)
{
    StandardConfig();
    CZaruSourcePluginExt plugin;
    ASSERT_EQ(plugin.init(), 0);
    plugin.applyConfig();
    testing::internal::CaptureStdout();
    auto result = Convert(plugin, TrackAddress("77", "uid=1&snid=2&type=flac"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.first, 0);
    std::string api = plugin.requestAddress();
    size_t sign = api.find("sign=");
    ASSERT_NE(sign, std::string::npos);
    std::string signature = api.substr(sign + 5, 32);
    EXPECT_EQ(out.find(kCode), std::string::npos) << out;
    EXPECT_EQ(out.find(signature), std::string::npos) << out;
    EXPECT_NE(out.find("apiKey"), std::string::npos);
    std::string log = ScratchDir::read(LaunchLogPath());
    EXPECT_NE(log.find("request url"), std::string::npos);
    EXPECT_EQ(log.find(kCode), std::string::npos) << log;
    EXPECT_EQ(log.find(signature), std::string::npos) << log;
    EXPECT_EQ(log.find(kKey), std::string::npos) << log;
}

TEST_F(ZaruFixture, PluginManagerLoadsTheVersion3Plugin)
{
    StandardConfig();
    CPluginMgr::clearBuiltins();
    RegisterZaruSourcePlugin();
    CPluginMgr mgr;
    EXPECT_EQ(mgr.loadPlugins(), 1);
    CMediaSourcePlugin* plugin = mgr.findPlugin(TrackAddress("3", "uid=1&snid=2"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_NE(dynamic_cast<CZaruSourcePluginExt*>(plugin), nullptr);
    EXPECT_EQ(mgr.findPlugin("http://radio.example/stream"), nullptr);
    mgr.unloadAll();
    CPluginMgr::clearBuiltins();
}
