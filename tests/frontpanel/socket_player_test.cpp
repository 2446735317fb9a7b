// The player client against a scripted service on loopback: registration,
// what each command sends in which state, how replies, notifications and
// status records move the mirrors, hostile streams, and reconnection.
#include <gtest/gtest.h>

#include "FakeControlService.h"
#include "LoopbackServer.h"
#include "PlayerProbe.h"
#include "ScratchDir.h"
#include "ZelkPlayer.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kName[] = "device_app";

Json::Value body(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    Json::Value v(Json::objectValue);
    for (const auto& [key, value] : members)
        v[key] = value;
    return v;
}

class SocketPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe.attach(player);
        player.SetServer("127.0.0.1", service.port());
        ASSERT_EQ(player.Connect(kName, 1), 0);
        ASSERT_TRUE(probe.waitCount(PlayerEvent::Initialized, 1));
        ASSERT_TRUE(service.waitForCmd("register"));
        ASSERT_EQ(player.GetState(), kPlayerIdle);
    }

    // Sends a status record and waits until the client applied it.
    void status(const Json::Value& record)
    {
        int before = probe.count(PlayerEvent::Query);
        ASSERT_TRUE(service.sendFrame("query", record));
        ASSERT_TRUE(probe.waitCount(PlayerEvent::Query, before + 1));
    }

    // Sends a notification and waits for the observer call it causes.
    void notify(const Json::Value& message, PlayerEvent::Kind kind)
    {
        int before = probe.count(kind);
        ASSERT_TRUE(service.sendFrame("notify", message));
        ASSERT_TRUE(probe.waitCount(kind, before + 1));
    }

    // Brings the client into a state through what the service sends.
    void enterState(int state)
    {
        switch (state) {
        case kPlayerPlaySent:
            status(body({{"State", 1}}));
            {
                size_t plays = service.count("play");
                ASSERT_EQ(player.PlayFile("/music/a.flac"), 0);
                ASSERT_TRUE(probe.waitUntil([&] { return service.count("play") > plays; }));
            }
            break;
        case kPlayerStopped:
            status(body({{"State", 1}}));
            ASSERT_TRUE(service.sendFrame("stop", body({{"result", 0}})));
            ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerStopped; }));
            break;
        default: {
            // The service's engine state for each client state.
            static const std::pair<int, int> kFromService[] = {
                {kPlayerServiceError, -1}, {kPlayerConnecting, 7}, {kPlayerIdle, 1}, {kPlayerOpening, 2},
                {kPlayerPlaying, 5},       {kPlayerPaused, 4},     {kPlayerSeeking, 3}};
            for (const auto& [client, engine] : kFromService) {
                if (client == state)
                    status(body({{"State", engine}}));
            }
        }
        }
        ASSERT_EQ(player.GetState(), state);
    }

    // The commands the client sent since the last call, in order.
    std::vector<std::string> sentSince(size_t& mark)
    {
        std::vector<Json::Value> all = service.received();
        std::vector<std::string> names;
        for (size_t i = mark; i < all.size(); ++i)
            names.push_back(all[i].isObject() ? all[i]["cmd"].asString() : all[i].asString());
        mark = all.size();
        return names;
    }

    FakeControlService service;
    PlayerProbe probe;
    CZelkPlayer player;
};

struct CommandCase {
    const char* cmd;
    std::function<int(CSocketPlayer&)> run;
    std::vector<int> allowed;
};

} // namespace

TEST_F(SocketPlayerTest, RegistersAsDeviceAppAndSendsNothingUnasked)
{
    status(body({{"State", 1}}));
    ASSERT_TRUE(service.sendFrame("notify", body({{"msg", "volume_change"}, {"flag", 1}})));
    ASSERT_TRUE(service.sendFrame("notify", body({{"msg", "seek_completed"}})));
    // A second "register" reply changes nothing.
    ASSERT_TRUE(service.sendFrame("register", body({{"result", 0}})));
    status(body({{"State", 1}}));
    EXPECT_EQ(probe.count(PlayerEvent::Initialized), 1);
    // Only the status records reached the observer.
    for (const PlayerEvent& e : probe.events())
        EXPECT_TRUE(e.kind == PlayerEvent::Initialized || e.kind == PlayerEvent::Query) << e.kind;
    // The client's query is not answered by the service, so it sends none
    // of its own: a second frame arriving with the owner's next command would
    // make the service drop that command.
    ASSERT_EQ(player.SetVolume(1), 0);
    ASSERT_TRUE(service.waitForCmd("setVolume"));
    std::vector<Json::Value> sent = service.received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], body({{"cmd", "register"}, {"clientName", kName}, {"clientType", 1}}));
}

TEST_F(SocketPlayerTest, CommandsAreSentOnlyInTheStatesThatAllowThem)
{
    const std::vector<int> aboveRegistering{3, 4, 5, 6, 7, 8, 9};
    const std::vector<CommandCase> commands = {
        {"play", [](CSocketPlayer& p) { return p.PlayFile("/music/b.flac"); }, aboveRegistering},
        {"play", [](CSocketPlayer& p) { return p.Resume(); }, {4, 7}},
        {"pause", [](CSocketPlayer& p) { return p.Pause(); }, {6}},
        {"seek", [](CSocketPlayer& p) { return p.Seek(1000); }, {6}},
        {"stop", [](CSocketPlayer& p) { return p.Stop(); }, aboveRegistering},
        {"mute", [](CSocketPlayer& p) { return p.Mute(1); }, aboveRegistering},
        {"setVolume", [](CSocketPlayer& p) { return p.SetVolume(30); }, aboveRegistering},
        {"setPlayMode", [](CSocketPlayer& p) { return p.SetPlayMode(2); }, aboveRegistering},
        {"query", [](CSocketPlayer& p) { return p.Query(); }, aboveRegistering},
        {"unregister", [](CSocketPlayer& p) { return p.Unregister(); }, aboveRegistering},
    };
    const int states[] = {kPlayerServiceError, kPlayerConnecting, kPlayerIdle, kPlayerPlaySent, kPlayerOpening,
                          kPlayerPlaying, kPlayerPaused, kPlayerSeeking, kPlayerStopped};
    size_t mark = 0;
    sentSince(mark);
    std::vector<std::string> expected;
    for (const CommandCase& command : commands) {
        for (int state : states) {
            enterState(state);
            if (HasFatalFailure())
                return;
            if (state == kPlayerPlaySent)
                expected.push_back("play"); // how the state was entered
            bool allowed = std::find(command.allowed.begin(), command.allowed.end(), state) != command.allowed.end();
            EXPECT_EQ(command.run(player), allowed ? 0 : -1) << command.cmd << " in state " << state;
            if (allowed)
                expected.push_back(command.cmd);
        }
    }
    // The last frame: everything before it has been read by then.
    enterState(kPlayerIdle);
    ASSERT_EQ(player.SetVolume(77), 0);
    expected.push_back("setVolume");
    ASSERT_TRUE(probe.waitUntil([&] { return service.received().size() >= mark + expected.size(); }));
    EXPECT_EQ(sentSince(mark), expected);
}

TEST_F(SocketPlayerTest, CommandsCarryTheirKeys)
{
    PlayerItem item;
    item.name = "Title";
    item.artist = "Artist";
    item.album = "Album";
    item.albumArtUrl = "http://art/1.jpg";
    item.url = "/storage/usb/a.flac";
    ASSERT_EQ(player.Play(item, 1500, 9000), 0);
    EXPECT_EQ(*service.waitForCmd("play"),
              body({{"cmd", "play"}, {"client-name", kName}, {"file", item.url}, {"type", 1}, {"start", 1500},
                    {"end", 9000}, {"title", "Title"}, {"artist", "Artist"}, {"album", "Album"},
                    {"albumArtUrl", "http://art/1.jpg"}}));
    // Play sets the track mirrors to defaults until the service reports.
    EXPECT_EQ(player.GetState(), kPlayerPlaySent);
    EXPECT_EQ(player.GetSampleRate(), 44100);
    EXPECT_EQ(player.GetChannels(), 2);
    EXPECT_EQ(player.GetBitsPerSample(), 16);
    EXPECT_EQ(player.GetTitle(), "Title");
    EXPECT_EQ(player.GetCurrentFile(), "");

    ASSERT_EQ(player.Play(PlayerItem(), 0, -1), 0);
    EXPECT_EQ(*service.waitForCmd("play"),
              body({{"cmd", "play"}, {"client-name", kName}, {"type", 1}, {"start", 0}, {"end", -1}, {"title", ""},
                    {"artist", ""}, {"album", ""}, {"albumArtUrl", ""}}));
    ASSERT_EQ(player.Resume(), 0);
    EXPECT_EQ(*service.waitForCmd("play"), body({{"cmd", "play"}, {"client-name", kName}, {"type", 0}}));
    ASSERT_EQ(player.Pause(), 0);
    EXPECT_EQ(*service.waitForCmd("pause"), body({{"cmd", "pause"}, {"client-name", kName}}));
    enterState(kPlayerPlaying);
    ASSERT_EQ(player.Seek(61000), 0);
    EXPECT_EQ(*service.waitForCmd("seek"), body({{"cmd", "seek"}, {"client-name", kName}, {"position", 61000}}));
    EXPECT_EQ(player.GetPosition(), 61000);
    EXPECT_EQ(player.GetState(), kPlayerSeeking);
    ASSERT_EQ(player.SetVolume(42), 0);
    EXPECT_EQ(*service.waitForCmd("setVolume"), body({{"cmd", "setVolume"}, {"client-name", kName}, {"value", 42}}));
    EXPECT_EQ(player.GetVolume(), 42);
    ASSERT_EQ(player.Mute(1), 0);
    EXPECT_EQ(*service.waitForCmd("mute"), body({{"cmd", "mute"}, {"client-name", kName}, {"value", 1}}));
    EXPECT_EQ(player.IsMute(), 1);
    ASSERT_EQ(player.SetPlayMode(3), 0);
    EXPECT_EQ(*service.waitForCmd("setPlayMode"),
              body({{"cmd", "setPlayMode"}, {"client-name", kName}, {"value", 3}}));
    ASSERT_EQ(player.Stop(), 0);
    EXPECT_EQ(*service.waitForCmd("stop"), body({{"cmd", "stop"}, {"client-name", kName}}));
    EXPECT_EQ(player.GetTitle(), "");
    ASSERT_EQ(player.Unregister(), 0);
    EXPECT_EQ(*service.waitForCmd("unregister"), body({{"cmd", "unregister"}}));
    EXPECT_EQ(player.GetState(), kPlayerConnecting);
}

TEST_F(SocketPlayerTest, StatusRecordMapsEveryEngineState)
{
    struct Case {
        Json::Value state;
        int before;
        int expected;
    } cases[] = {
        {-1, kPlayerIdle, kPlayerServiceError}, {0, kPlayerPlaying, kPlayerIdle}, {1, kPlayerPlaying, kPlayerIdle},
        {2, kPlayerIdle, kPlayerOpening},       {3, kPlayerIdle, kPlayerSeeking}, {4, kPlayerIdle, kPlayerPaused},
        {5, kPlayerPaused, kPlayerPlaying},     {6, kPlayerPaused, kPlayerPaused}, {6, kPlayerOpening, kPlayerOpening},
        {7, kPlayerIdle, kPlayerConnecting},    {-7, kPlayerIdle, kPlayerConnecting},
        {"5", kPlayerPaused, kPlayerIdle},       // not an integer: reads as 0
        {5.5, kPlayerPaused, kPlayerIdle},
    };
    for (const Case& c : cases) {
        enterState(c.before);
        status(body({{"State", c.state}}));
        EXPECT_EQ(player.GetState(), c.expected) << "State " << c.state.toStyledString();
    }
}

TEST_F(SocketPlayerTest, StatusRecordFillsTheMirrorsAndReadsNumbersSafely)
{
    status(body({{"State", 5}, {"isPlaying", 1}, {"isMute", 1}, {"SampleRate", 192000}, {"Channels", 2},
                 {"BitsPerSample", 24}, {"file", "/m/x.flac"}, {"Playlist", "/playlist/p.m3u"}, {"PlayType", 3},
                 {"duration", 300000.0}, {"position", 1234.9}, {"title", "T"}, {"artist", "A"}, {"album", "B"},
                 {"albumArtUrl", "U"}, {"PlayMode", 2}, {"volume", 55}, {"source-client", "other"}}));
    EXPECT_EQ(player.GetState(), kPlayerPlaying);
    EXPECT_EQ(player.IsPlaying(), 1);
    EXPECT_EQ(player.IsMute(), 1);
    EXPECT_EQ(player.GetSampleRate(), 192000);
    EXPECT_EQ(player.GetBitsPerSample(), 24);
    EXPECT_EQ(player.GetCurrentFile(), "/m/x.flac");
    EXPECT_EQ(player.GetPlaylist(), "/playlist/p.m3u");
    EXPECT_EQ(player.GetPlayType(), 3);
    EXPECT_EQ(player.GetDuration(), 300000);
    EXPECT_EQ(player.GetPosition(), 1234);
    EXPECT_EQ(player.GetTitle(), "T");
    EXPECT_EQ(player.GetAlbumArtUrl(), "U");
    EXPECT_EQ(player.GetCurrentItem().url, "/m/x.flac");
    EXPECT_EQ(player.GetPlayMode(), 2);
    EXPECT_EQ(player.GetVolume(), 55);
    EXPECT_EQ(probe.last(PlayerEvent::Query).source, "other");

    // Wrong types read as nothing; numbers beyond int stay inside it.
    status(body({{"State", 5}, {"position", "12"}, {"duration", 1e300}, {"SampleRate", "44100"},
                 {"title", 7}, {"volume", -1e12}, {"file", Json::Value(Json::arrayValue)}}));
    EXPECT_EQ(player.GetPosition(), 0);
    EXPECT_EQ(player.GetDuration(), INT_MAX);
    EXPECT_EQ(player.GetSampleRate(), 0);
    EXPECT_EQ(player.GetTitle(), "");
    EXPECT_EQ(player.GetVolume(), 0);
    EXPECT_EQ(player.GetCurrentFile(), "");
    status(body({{"State", 5}, {"position", -1e300}}));
    EXPECT_EQ(player.GetPosition(), INT_MIN);

    // Nothing open: the record leaves the track keys out, and so do the mirrors.
    status(body({{"State", 1}, {"isPlaying", 0}}));
    EXPECT_EQ(player.GetCurrentFile(), "");
    EXPECT_EQ(player.GetPosition(), 0);
}

TEST_F(SocketPlayerTest, PlayModeAndVolumeWaitTwoRecordsAfterSetPlayMode)
{
    status(body({{"State", 1}, {"PlayMode", 0}, {"volume", 60}}));
    ASSERT_EQ(player.SetPlayMode(1), 0);
    for (int i = 0; i < 2; ++i) {
        status(body({{"State", 1}, {"PlayMode", 0}, {"volume", 10}}));
        EXPECT_EQ(player.GetPlayMode(), 0) << "record " << i + 1;
        EXPECT_EQ(player.GetVolume(), 60) << "record " << i + 1;
        EXPECT_TRUE(player.IsModePending());
    }
    status(body({{"State", 1}, {"PlayMode", 1}, {"volume", 10}}));
    EXPECT_EQ(player.GetPlayMode(), 1);
    EXPECT_EQ(player.GetVolume(), 10);
    EXPECT_FALSE(player.IsModePending());

    // A volume command ends the wait at once.
    ASSERT_EQ(player.SetPlayMode(2), 0);
    ASSERT_EQ(player.SetVolume(20), 0);
    status(body({{"State", 1}, {"PlayMode", 2}, {"volume", 20}}));
    EXPECT_EQ(player.GetPlayMode(), 2);
}

TEST_F(SocketPlayerTest, NotificationsRefreshOnlyTheKeysTheyCarry)
{
    Json::Value open = body({{"msg", "open_music_completed"}, {"source-client", kName}, {"isPlaying", 1},
                             {"SampleRate", 96000}, {"Channels", 2}, {"BitsPerSample", 24}, {"file", "/m/y.wav"},
                             {"PlayType", 1}, {"PlayMode", 0}, {"position", 0.0}, {"duration", 5000.0},
                             {"title", "Song"}, {"artist", "Band"}, {"album", "Record"}, {"albumArtUrl", ""}});
    enterState(kPlayerPlaySent);
    notify(open, PlayerEvent::Begin);
    PlayerEvent begin = probe.last(PlayerEvent::Begin);
    EXPECT_EQ(begin.source, kName);
    EXPECT_EQ(begin.sampleRate, 96000);
    EXPECT_EQ(begin.bits, 24);
    EXPECT_EQ(begin.duration, 5000);
    EXPECT_EQ(begin.file, "/m/y.wav");
    EXPECT_EQ(begin.title, "Song");
    EXPECT_EQ(player.GetState(), kPlayerPlaySent); // the open itself moves no state

    // A command-caused "pause" carries only its source.
    notify(body({{"msg", "pause"}, {"source-client", "remote"}, {"flag", 0}}), PlayerEvent::StateNotify);
    EXPECT_EQ(player.GetState(), kPlayerPaused);
    EXPECT_EQ(probe.last(PlayerEvent::StateNotify).source, "remote");
    EXPECT_EQ(player.GetTitle(), "Song");
    EXPECT_EQ(player.GetArtist(), "Band");
    EXPECT_EQ(player.GetAlbum(), "Record");
    EXPECT_EQ(player.GetCurrentFile(), "/m/y.wav");
    // An engine "playing" names the file; still no title.
    notify(body({{"msg", "playing"}, {"file", "/m/y.wav"}, {"play-type", 1}}), PlayerEvent::StateNotify);
    EXPECT_EQ(player.GetState(), kPlayerPlaying);
    EXPECT_EQ(player.GetTitle(), "Song");

    // The "play" reply carries only its result.
    ASSERT_TRUE(service.sendFrame("play", body({{"result", 0}})));
    notify(body({{"msg", "playing"}}), PlayerEvent::StateNotify);
    EXPECT_EQ(player.GetTitle(), "Song");
    EXPECT_EQ(player.GetCurrentItem().url, "/m/y.wav");

    // getMetaData names the file only.
    ASSERT_TRUE(service.sendFrame("getMetaData", body({{"result", 0}, {"file", "/m/z.wav"}, {"SampleRate", 1}})));
    notify(body({{"msg", "playing"}}), PlayerEvent::StateNotify);
    EXPECT_EQ(player.GetCurrentItem().url, "/m/z.wav");
    EXPECT_EQ(player.GetTitle(), "Song");

    notify(body({{"msg", "play_completed"}, {"source-client", kName}}), PlayerEvent::Completed);
    EXPECT_EQ(player.GetState(), kPlayerIdle);
    EXPECT_EQ(player.GetTitle(), "");
    EXPECT_EQ(probe.last(PlayerEvent::Completed).source, kName);
}

TEST_F(SocketPlayerTest, ErrorsReachTheObserver)
{
    enterState(kPlayerPlaySent);
    // A refused play is this client's own error; the state waits for the service.
    int errors = probe.count(PlayerEvent::Error);
    ASSERT_TRUE(service.sendFrame("play", body({{"result", -5}})));
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Error, errors + 1));
    EXPECT_EQ(probe.last(PlayerEvent::Error).source, kName);
    EXPECT_EQ(player.GetState(), kPlayerPlaySent);

    enterState(kPlayerPlaying);
    notify(body({{"msg", "play_error"}, {"source-client", "web"}}), PlayerEvent::Error);
    EXPECT_EQ(probe.last(PlayerEvent::Error).source, "web");
    EXPECT_EQ(player.GetState(), kPlayerIdle);
    EXPECT_EQ(player.GetTitle(), "");
}

TEST_F(SocketPlayerTest, StopReplyMovesToStopped)
{
    enterState(kPlayerPlaying);
    ASSERT_EQ(player.Stop(), 0);
    ASSERT_TRUE(service.sendFrame("stop", body({{"result", 0}})));
    ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerStopped; }));
    // The other clients' "stop" notification changes nothing here.
    ASSERT_TRUE(service.sendFrame("notify", body({{"msg", "stop"}, {"flag", 1}})));
    status(body({{"State", 6}}));
    EXPECT_EQ(player.GetState(), kPlayerStopped);
}

TEST_F(SocketPlayerTest, SplitAtEveryByteAndManyFramesInOneRead)
{
    auto open = [](const std::string& title) {
        return FakeControlService::frame(
            "notify", body({{"msg", "open_music_completed"}, {"title", title}, {"SampleRate", 48000}}));
    };
    // Byte by byte.
    ASSERT_TRUE(service.sendBytewise(open("one") + open("two")));
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Begin, 2));
    // Three frames in one send.
    ASSERT_TRUE(service.send(open("three") + open("four") + open("five")));
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Begin, 5));
    std::vector<std::string> titles;
    for (const PlayerEvent& e : probe.events()) {
        if (e.kind == PlayerEvent::Begin)
            titles.push_back(e.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"one", "two", "three", "four", "five"}));
}

TEST_F(SocketPlayerTest, SurvivesHostileStreams)
{
    const std::string valid = FakeControlService::frame("notify", body({{"msg", "play_completed"}}));
    const std::string nested = "--b--\n" + std::string(100000, '[') + "\n\n--0--\n";
    static const char kNul[] = "--b--\n{\"cmd\":\"notify\",\0\"msg\":\"play_completed\"}\n\n--0--\n";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage before the start marker", "\x01\xff garbage --0--\n--0-"},
        {"a frame cut off by the next", "--b--\n{\n   \"cmd\" : \"notify\",\n   \"msg\" : \"play_"},
        {"invalid JSON", "--b--\n{ \"cmd\" : \"notify\", \"msg\" : \n\n--0--\n"},
        {"a JSON array", "--b--\n[1, 2, 3]\n\n--0--\n"},
        {"cmd of the wrong type", "--b--\n{\"cmd\" : 5, \"msg\" : \"play_completed\"}\n\n--0--\n"},
        {"msg of the wrong type", "--b--\n{\"cmd\" : \"notify\", \"msg\" : [\"play_completed\"]}\n\n--0--\n"},
        {"deep nesting", nested},
        {"NUL bytes inside a frame", std::string(kNul, sizeof(kNul) - 1)},
        {"an empty frame", "--b--\n--0--\n"},
        {"an endless frame", "--b--\n{\"title\" : \"" + std::string(300 * 1024, 'e')},
        {"a lone end marker", "\n--0--\n"},
    };
    for (const Case& c : cases) {
        int completed = probe.count(PlayerEvent::Completed);
        ASSERT_TRUE(service.send(c.bytes)) << c.what;
        // The next good frame is handled, and only it.
        ASSERT_TRUE(service.send(valid)) << c.what;
        ASSERT_TRUE(probe.waitCount(PlayerEvent::Completed, completed + 1)) << c.what;
        EXPECT_EQ(probe.count(PlayerEvent::Completed), completed + 1) << c.what;
    }
    EXPECT_EQ(player.GetState(), kPlayerIdle);
    // None of it made the client send anything.
    EXPECT_EQ(service.received().size(), 1u);
}

TEST_F(SocketPlayerTest, MarkersInsideTextsStayInTheirFrame)
{
    const std::string title = "Live --0-- at --b-- the hall\n--0--";
    ASSERT_TRUE(service.sendBytewise(FakeControlService::frame(
        "notify", body({{"msg", "open_music_completed"}, {"title", title}, {"file", "/m/--0--.flac"}}))));
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Begin, 1));
    EXPECT_EQ(probe.last(PlayerEvent::Begin).title, title);
    EXPECT_EQ(player.GetCurrentFile(), "/m/--0--.flac");
}

TEST_F(SocketPlayerTest, FramesOfTwoSendingThreadsStayWhole)
{
    // Two threads send at once; every frame arrives whole and apart.
    const int kEach = 10;
    std::thread other([&] {
        for (int i = 0; i < kEach; ++i)
            player.SetVolume(i);
    });
    for (int i = 0; i < kEach; ++i)
        player.Mute(i % 2);
    other.join();
    ASSERT_TRUE(probe.waitUntil([&] { return service.received().size() >= 1u + 2 * kEach; }));
    for (const Json::Value& frame : service.received())
        EXPECT_TRUE(frame.isObject()) << frame.asString();
    EXPECT_EQ(service.count("setVolume"), static_cast<size_t>(kEach));
    EXPECT_EQ(service.count("mute"), static_cast<size_t>(kEach));
}

TEST_F(SocketPlayerTest, SecondConnectIsRefused)
{
    EXPECT_EQ(player.Connect(kName, 1), -1);
    EXPECT_EQ(player.GetState(), kPlayerIdle);
    EXPECT_EQ(service.connections(), 1);
}

TEST_F(SocketPlayerTest, ReconnectsWithAnEmptyBufferAndNoThreadLeft)
{
    const int threads = nettest::CountThreads();
    for (int round = 0; round < 20; ++round) {
        // Half a frame, then the connection breaks.
        ASSERT_TRUE(service.send("--b--\n{\n   \"cmd\" : \"notify\",\n"));
        service.dropClient();
        ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerDisconnected; }));
        EXPECT_EQ(player.GetReconnectCount(), 1);
        // The owner's timer reconnects.
        ASSERT_EQ(player.Reconnect(), 0);
        ASSERT_TRUE(probe.waitCount(PlayerEvent::Initialized, round + 2)) << "round " << round;
        // The rest of the old frame is noise on the new connection.
        ASSERT_TRUE(service.send("   \"msg\" : \"play_completed\"\n}\n\n--0--\n"));
        status(body({{"State", 1}}));
        EXPECT_EQ(probe.count(PlayerEvent::Completed), 0);
        EXPECT_EQ(player.GetReconnectCount(), 0);
    }
    EXPECT_TRUE(probe.waitUntil([&] { return nettest::CountThreads() == threads; }))
        << nettest::CountThreads() << " threads, " << threads << " before";
}

TEST(SocketPlayerConnectTest, RefusedConnectionEndsDisconnected)
{
    nettest::ClosedPort closed;
    PlayerProbe probe;
    CSocketPlayer player;
    probe.attach(player);
    player.SetServer("127.0.0.1", closed.port());
    ASSERT_EQ(player.Connect(kName, 1), 0);
    ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerDisconnected; }));
    EXPECT_EQ(player.GetReconnectCount(), 1);
    // Every further failed attempt counts, and no attempt leaves a thread.
    int threads = nettest::CountThreads();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(player.Reconnect(), 0);
        ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerDisconnected; }));
    }
    EXPECT_EQ(player.GetReconnectCount(), 6);
    EXPECT_TRUE(probe.waitUntil([&] { return nettest::CountThreads() <= threads; }));
    EXPECT_EQ(probe.count(PlayerEvent::Initialized), 0);
}

TEST(SocketPlayerConnectTest, UnansweredRegistrationAllowsNoCommands)
{
    FakeControlService service;
    service.setAnswerRegister(false);
    PlayerProbe probe;
    CSocketPlayer player;
    probe.attach(player);
    player.SetServer("127.0.0.1", service.port());
    ASSERT_EQ(player.Connect(kName, 1), 0);
    ASSERT_TRUE(service.waitForCmd("register"));
    EXPECT_EQ(player.GetState(), kPlayerRegistering);
    EXPECT_EQ(player.SetVolume(10), -1);
    EXPECT_EQ(player.GetVolume(), 0);
    EXPECT_EQ(player.PlayFile("/m/a.flac"), -1);
    EXPECT_EQ(player.GetCurrentFile(), "");
    EXPECT_EQ(player.Query(), 0); // a query is allowed while registering
    ASSERT_TRUE(service.waitForCmd("query"));
    EXPECT_EQ(service.count("setVolume") + service.count("play"), 0u);
}

TEST(SocketPlayerConnectTest, NewClientUsesTheControlPortFromTheEnvironment)
{
    FakeControlService service;
    ScopedEnv port("SONVERA_PORT", std::to_string(service.port()));
    PlayerProbe probe;
    CZelkPlayer player;
    probe.attach(player);
    ASSERT_EQ(player.Connect(kName, 1), 0);
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Initialized, 1));
}

TEST(SocketPlayerConnectTest, CommandsBeforeConnectSendNothing)
{
    CSocketPlayer player;
    EXPECT_EQ(player.GetState(), kPlayerNew);
    EXPECT_EQ(player.PlayFile("/m/a.flac"), -1);
    EXPECT_EQ(player.Register(kName, 1), -1);
    EXPECT_EQ(player.Unregister(), -1);
    EXPECT_EQ(player.Reconnect(), -1);
    EXPECT_EQ(player.GetTitle(), "");
}

TEST(SocketPlayerConnectTest, ReconnectFromInsideACallbackIsRefused)
{
    // Reconnecting joins the worker that makes the call: it must refuse.
    struct Reconnecting : MPlayerObserver {
        CSocketPlayer* player = nullptr;
        std::atomic<int> result{1};
        void OnPlayerInitialized() override { result = player->Reconnect(); }
        void OnPlayBegin(const char*) override {}
        void OnPlayCompleted(const char*) override {}
        void OnPlayError(const char*) override {}
        void OnPlayStateNotify(const char*) override {}
        void OnQueryCompleted(const char*) override {}
    } observer;
    FakeControlService service;
    CSocketPlayer player;
    observer.player = &player;
    player.SetObserver(&observer);
    player.SetServer("127.0.0.1", service.port());
    ASSERT_EQ(player.Connect(kName, 1), 0);
    ASSERT_TRUE(nettest::WaitUntil([&] { return observer.result != 1; }));
    EXPECT_EQ(observer.result, -1);
    EXPECT_EQ(player.GetState(), kPlayerIdle);
    EXPECT_EQ(service.connections(), 1);
}

namespace {
std::atomic<int> gDropLines{0};
void CountDropLines(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.startsWith(QLatin1String("invalid message")) || text.startsWith(QLatin1String("parser message fails")))
        ++gDropLines;
}
} // namespace

TEST_F(SocketPlayerTest, FloodOfBrokenFramesLogsAFewLines)
{
    gDropLines = 0;
    QtMessageHandler previous = qInstallMessageHandler(CountDropLines);
    std::string flood;
    for (int i = 0; i < 3000; ++i)
        flood += i % 2 ? "--b--\n{ broken\n\n--0--\n" : "--b--\n--0--\n";
    ASSERT_TRUE(service.send(flood));
    notify(body({{"msg", "play_completed"}}), PlayerEvent::Completed);
    qInstallMessageHandler(previous);
    EXPECT_EQ(gDropLines, 20);
}
