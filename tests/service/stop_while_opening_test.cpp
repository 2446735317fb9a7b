// The real service while a source is still opening: a plugin converting its
// address, an http server that accepts and then sends nothing. A client's
// stop gives the open up at once and leaves the service idle, SIGTERM ends
// the service without waiting for the read time-out, and next/previous move
// exactly one entry. Also the play path's own faults: a failed playlist load
// and a playlist whose files hold no audio.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "ControlClient.h"
#include "KorvelStandIn.h"
#include "LoopbackServer.h"
#include "ScratchDir.h"
#include "ScriptedHttpServer.h"
#include "ServiceHarness.h"

namespace {

constexpr int kWaitMs = 30000;

const char kZaruTrack[] = "https://www.zaru-classics.example/album/8/track/4711?uid=5&snid=6&type=flac";

bool IsNotify(const Json::Value& m, const char* msg)
{
    return m.get("cmd", "").asString() == "notify" && m.get("msg", "").asString() == msg;
}

Json::Value PlayRequest(int type, const std::string& file)
{
    Json::Value play(Json::objectValue);
    play["type"] = type;
    play["file"] = file;
    play["start"] = 0;
    play["end"] = -1;
    play["client-name"] = "opening-test";
    return play;
}

// How the pending open is held up.
enum class Pending {
    HttpNoAnswer,       // the server takes the request and says nothing
    HttpHeaderThenNothing, // 200 and headers, then no byte of the body
    PluginConverting,   // the plugin's web service never answers
};

struct PendingCase {
    const char* name;
    Pending pending;
};

void PrintTo(const PendingCase& c, std::ostream* os)
{
    *os << c.name;
}

const PendingCase kPendingCases[] = {
    {"HttpNoAnswer", Pending::HttpNoAnswer},
    {"HttpHeaderThenNothing", Pending::HttpHeaderThenNothing},
    {"PluginConverting", Pending::PluginConverting},
};

std::string CaseName(const ::testing::TestParamInfo<PendingCase>& info)
{
    return info.param.name;
}

// A server that holds a connection without finishing its answer (until the
// peer closes, or 20 s).
nettest::HttpScript StallScript(Pending pending)
{
    nettest::HttpScript script;
    if (pending == Pending::HttpHeaderThenNothing)
        script.reply = "HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\n\r\n";
    script.closeAfter = false;
    return script;
}

class OpeningService {
public:
    OpeningService() { ok_ = InstallKorvel(service.boardRoot()); }

    // Sets up the stall (server, plugin settings) and starts the service.
    bool start(Pending pending)
    {
        if (!ok_)
            return false;
        pending_ = pending;
        stall = std::make_unique<nettest::ScriptedHttpServer>(StallScript(pending));
        if (pending == Pending::PluginConverting) {
            service.board().write("usr/etc/plugin/zaru.json",
                                  "{\n  \"code\" : \"c0de\",\n  \"key\" : \"k3y\",\n  \"apiHost\" : "
                                  "\"127.0.0.1:" + std::to_string(stall->port()) + "\"\n}\n");
        }
        service.setEnv("KORVEL_SPEED", "0");
        service.setEnv("PLAYLIST_PATH", playlists.path());
        return service.start() && client.connect(service.port()) && client.registerClient("opening-test");
    }

    // The address whose open stalls.
    std::string pendingAddress() const
    {
        if (pending_ == Pending::PluginConverting)
            return kZaruTrack;
        return "http://127.0.0.1:" + std::to_string(stall->port()) + "/stall.wav";
    }

    // Sends "play" and returns the reply's result (-100 without a reply).
    int play(int type, const std::string& file)
    {
        if (!client.send("play", PlayRequest(type, file)))
            return -100;
        auto reply = client.waitForCmd("play", kWaitMs);
        return reply ? (*reply)["result"].asInt() : -100;
    }

    // A short WAV of its own in the media folder.
    std::string wav(const std::string& name)
    {
        const std::string path = media.file(name);
        fixtures::writeWav(path, fixtures::PcmSpec{44100, 2, 16, 4410});
        return path;
    }

    std::vector<Json::Value> notifications(const char* msg) const
    {
        std::vector<Json::Value> found;
        for (const Json::Value& m : client.received())
            if (IsNotify(m, msg))
                found.push_back(m);
        return found;
    }

    // Declared first: destroyed after the service has ended.
    std::unique_ptr<nettest::ScriptedHttpServer> stall;
    ScratchDir media;
    ScratchDir playlists;
    ServiceHarness service;
    ControlClient client;

private:
    bool ok_ = false;
    Pending pending_ = Pending::HttpNoAnswer;
};

// ---- stop and SIGTERM -----------------------------------------------------

// The service with one open pending: the client's "play" was taken and the
// stalled server (or the plugin's web service) has the request.
class WhileOpening : public ::testing::TestWithParam<PendingCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s.start(GetParam().pending)) << s.service.describe();
        ASSERT_EQ(s.play(1, s.pendingAddress()), 0) << s.service.describe();
        ASSERT_TRUE(s.stall->WaitRequest(kWaitMs)) << s.service.describe();
    }

    OpeningService s;
};

// "stop" acts on the pending open (result 0), the service is idle at once:
// the next "play" is taken and plays, and the abandoned open reports nothing.
TEST_P(WhileOpening, StopGivesTheOpenUpAndTheNextPlayIsTaken)
{
    ASSERT_TRUE(s.client.send("stop"));
    auto stop = s.client.waitForCmd("stop", kWaitMs);
    ASSERT_TRUE(stop) << s.service.describe();
    EXPECT_EQ((*stop)["result"].asInt(), 0) << "the stop did not act on the pending open";

    // The status records show the engine idle.
    auto status = s.client.waitFor(
        [](const Json::Value& m) {
            return m.get("cmd", "").asString() == "query" && m.get("state", -9).asInt() == 1;
        },
        kWaitMs);
    ASSERT_TRUE(status) << s.service.describe();
    EXPECT_EQ((*status)["isPlaying"].asInt(), 0);

    const std::string track = s.wav("after.wav");
    ASSERT_EQ(s.play(1, track), 0) << "play refused after the stop\n" << s.service.describe();
    auto opened = s.client.waitForNotify("open_music_completed", kWaitMs);
    ASSERT_TRUE(opened) << s.service.describe();
    EXPECT_EQ((*opened)["file"].asString(), track);
    ASSERT_TRUE(s.client.waitForNotify("play_completed", kWaitMs)) << s.service.describe();
    EXPECT_TRUE(s.notifications("play_error").empty()) << "the abandoned open reported an error";
    EXPECT_EQ(s.service.stop(), 0) << s.service.describe();
}

// The read time-out of a stalled source is 30 s; the service must not wait
// for it (nor for the plugin): it is gone well within 10 s, with status 0.
TEST_P(WhileOpening, SigtermEndsWithoutWaitingForTheSource)
{
    EXPECT_EQ(s.service.stop(10000), 0) << "still running 10 s after SIGTERM\n" << s.service.describe();
}

INSTANTIATE_TEST_SUITE_P(Pending, WhileOpening, ::testing::ValuesIn(kPendingCases), CaseName);

// ---- next and previous ----------------------------------------------------

struct StepCase {
    const char* name;
    const char* command;
    int startIndex;         // the stalled entry
    int expectedIndex;      // where the command lands
};

void PrintTo(const StepCase& c, std::ostream* os)
{
    *os << c.name;
}

class StepWhileOpening : public ::testing::TestWithParam<StepCase> {};

// A playlist [a, stall, b] or [stall, a, b]: the command moves one entry from
// the stalled one, and the abandoned open's failure moves nothing.
TEST_P(StepWhileOpening, MovesExactlyOneEntry)
{
    const StepCase& c = GetParam();
    OpeningService s;
    ASSERT_TRUE(s.start(Pending::HttpNoAnswer)) << s.service.describe();
    std::vector<std::string> entries = {s.wav("a.wav"), s.wav("b.wav")};
    entries.insert(entries.begin() + c.startIndex, s.pendingAddress());
    std::string list = "#EXTM3U\n";
    for (const std::string& e : entries)
        list += e + "\n";
    s.playlists.write("steps.m3u", list);

    ASSERT_EQ(s.play(3, "/playlist/steps.m3u?index=" + std::to_string(c.startIndex)), 0)
        << s.service.describe();
    ASSERT_TRUE(s.stall->WaitRequest(kWaitMs)) << s.service.describe();
    ASSERT_TRUE(s.client.send(c.command));
    auto reply = s.client.waitForCmd(c.command, kWaitMs);
    ASSERT_TRUE(reply) << s.service.describe();
    EXPECT_EQ((*reply)["result"].asInt(), 0);

    auto opened = s.client.waitForNotify("open_music_completed", kWaitMs);
    ASSERT_TRUE(opened) << s.service.describe();
    EXPECT_EQ((*opened)["file"].asString(), entries[c.expectedIndex]);
    EXPECT_EQ((*opened)["PlayingIndex"].asInt(), c.expectedIndex);
    EXPECT_EQ(s.service.stop(), 0) << s.service.describe();
}

INSTANTIATE_TEST_SUITE_P(Commands, StepWhileOpening,
                         ::testing::Values(StepCase{"Next", "next", 0, 1},
                                           StepCase{"Previous", "previous", 1, 0}),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- playlists ------------------------------------------------------------

// A load that fails (the file is missing) must not leave the earlier list's
// name behind on an emptied list: asking for that list again plays it.
TEST(PlaylistLoad, AFailedLoadLeavesTheEarlierListPlayable)
{
    OpeningService s;
    ASSERT_TRUE(s.start(Pending::HttpNoAnswer)) << s.service.describe();
    const std::string track = s.wav("a.wav");
    s.playlists.write("one.m3u", "#EXTM3U\n" + track + "\n");

    ASSERT_EQ(s.play(3, "/playlist/one.m3u"), 0) << s.service.describe();
    ASSERT_TRUE(s.client.waitForNotify("open_music_completed", kWaitMs)) << s.service.describe();
    // The one-entry list goes round; stopped, the engine is idle for what follows.
    ASSERT_TRUE(s.client.send("stop"));
    ASSERT_TRUE(s.client.waitForCmd("stop", kWaitMs)) << s.service.describe();
    while (s.client.waitForNotify("open_music_completed", 0)) {
        // opens of the rounds before the stop
    }
    EXPECT_EQ(s.play(3, "/playlist/missing.m3u"), -1);
    ASSERT_EQ(s.play(3, "/playlist/one.m3u"), 0) << s.service.describe();
    auto opened = s.client.waitForNotify("open_music_completed", kWaitMs);
    ASSERT_TRUE(opened) << s.service.describe();
    EXPECT_EQ((*opened)["file"].asString(), track);
    EXPECT_EQ(s.service.stop(), 0) << s.service.describe();
}

// Files that open but hold no audio: each entry that ends without having
// played counts as a failure, so the list ends at the cut-off with one
// "play_error" instead of going round for ever.
TEST(PlaylistLoad, EntriesWithoutAudioEndInOnePlayError)
{
    OpeningService s;
    ASSERT_TRUE(s.start(Pending::HttpNoAnswer)) << s.service.describe();
    std::string list = "#EXTM3U\n";
    for (const char* name : {"empty1.wav", "empty2.wav"}) {
        const std::string path = s.media.file(name);
        fixtures::writeWav(path, fixtures::PcmSpec{44100, 2, 16, 0});
        list += path + "\n";
    }
    s.playlists.write("silent.m3u", list);

    ASSERT_EQ(s.play(3, "/playlist/silent.m3u"), 0) << s.service.describe();
    auto error = s.client.waitForNotify("play_error", kWaitMs);
    ASSERT_TRUE(error) << s.service.describe();
    EXPECT_EQ((*error)["playlist"].asString(), "/playlist/silent.m3u");
    // Every entry opened (and so was not simply missing) before it failed.
    EXPECT_GE(s.notifications("open_music_completed").size(), 1u);
    EXPECT_EQ(s.service.countOutput("play fails too many times,stop play next item"), 1)
        << s.service.describe();
    EXPECT_EQ(s.service.stop(), 0) << s.service.describe();
}

} // namespace
