// The player client against a scripted service on loopback: registration,
// what each command sends in which state, two threads sending at once, and
// connecting and reconnecting.
#include <gtest/gtest.h>

#include "FakeServicePlayerTest.h"
#include "LoopbackServer.h"
#include "ScratchDir.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using playertest::body;
using playertest::kName;

namespace {

using SocketPlayerTest = playertest::FakeServicePlayerTest;

// One row of the command table: the name expected on the wire, the call that should send it, and
// the numeric client states in which it may go out.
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
    // The notifications and the second reply raise no event to wait for. Frames are handled in
    // order, so once this record is reported they have been handled too.
    status(body({{"State", 1}}));
    EXPECT_EQ(probe.count(PlayerEvent::Initialized), 1);
    // Only the status records reached the observer.
    for (const PlayerEvent& e : probe.events())
        EXPECT_TRUE(e.kind == PlayerEvent::Initialized || e.kind == PlayerEvent::Query) << e.kind;
    // The client's query is not answered by the service, so it sends none
    // of its own: a second frame arriving with the owner's next command would
    // make the service drop that command.
    ASSERT_EQ(player.SetVolume(1), 0);
    // Frames arrive in the order they were sent. When "setVolume" is here, anything sent earlier
    // is here as well, so a total of two proves that nothing went out between the registration and
    // this command.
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
    // Only the effect on mark is wanted here: it moves past the frames already received, the
    // registration among them, so that the final comparison starts behind them.
    size_t mark = 0;
    sentSince(mark);
    std::vector<std::string> expected;
    for (const CommandCase& command : commands) {
        for (int state : states) {
            // The state is entered anew for each call, because a command can change it;
            // Unregister, for one, leaves the client connecting.
            enterState(state);
            // A fatal assertion inside enterState returns only from that helper, so the test has
            // to ask for the failure and stop by itself.
            if (HasFatalFailure())
                return;
            // Entering this state sends a real "play". With SetVolume the list therefore grows by
            // "play" and "setVolume", and with Pause, which is refused here, by the single "play".
            if (state == kPlayerPlaySent)
                expected.push_back("play"); // how the state was entered
            bool allowed = std::find(command.allowed.begin(), command.allowed.end(), state) != command.allowed.end();
            // A refused call must return -1 and also send nothing. The second half is checked at
            // the end, where a surplus frame would break the comparison of the whole list.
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
    // The url went out with the command, yet this mirror stays empty: Play does not fill it in
    // ahead of the service's report.
    EXPECT_EQ(player.GetCurrentFile(), "");

    // An empty url leaves the "file" key out, while empty texts are still sent as empty strings.
    ASSERT_EQ(player.Play(PlayerItem(), 0, -1), 0);
    EXPECT_EQ(*service.waitForCmd("play"),
              body({{"cmd", "play"}, {"client-name", kName}, {"type", 1}, {"start", 0}, {"end", -1}, {"title", ""},
                    {"artist", ""}, {"album", ""}, {"albumArtUrl", ""}}));
    // Resume uses the same command as Play; type 0 instead of 1 and the missing track keys tell
    // them apart.
    ASSERT_EQ(player.Resume(), 0);
    EXPECT_EQ(*service.waitForCmd("play"), body({{"cmd", "play"}, {"client-name", kName}, {"type", 0}}));
    // Pause is allowed only while playing, and the test sends no message in between, so Resume
    // itself must have moved the client to playing.
    ASSERT_EQ(player.Pause(), 0);
    EXPECT_EQ(*service.waitForCmd("pause"), body({{"cmd", "pause"}, {"client-name", kName}}));
    enterState(kPlayerPlaying);
    ASSERT_EQ(player.Seek(61000), 0);
    EXPECT_EQ(*service.waitForCmd("seek"), body({{"cmd", "seek"}, {"client-name", kName}, {"position", 61000}}));
    // Seek, SetVolume and Mute set their mirrors themselves, so these checks need no status record
    // first.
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
    // Bytes of two frames running into each other would leave text that is not a JSON object, and
    // the counts below would fall short of ten.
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
    // Counted while connected, so the client's worker is already in the number. The same count
    // after 20 reconnects means that no old worker was left behind.
    const int threads = nettest::CountThreads();
    for (int round = 0; round < 20; ++round) {
        // Half a frame, then the connection breaks.
        ASSERT_TRUE(service.send("--b--\n{\n   \"cmd\" : \"notify\",\n"));
        service.dropClient();
        ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerDisconnected; }));
        // The count is 1 in every round, not round + 1, because a successful reconnect sets it
        // back to 0.
        EXPECT_EQ(player.GetReconnectCount(), 1);
        // The owner's timer reconnects.
        ASSERT_EQ(player.Reconnect(), 0);
        ASSERT_TRUE(probe.waitCount(PlayerEvent::Initialized, round + 2)) << "round " << round;
        // The rest of the old frame is noise on the new connection.
        ASSERT_TRUE(service.send("   \"msg\" : \"play_completed\"\n}\n\n--0--\n"));
        // If the half frame had survived the reconnect, the bytes just sent would complete it to a
        // valid "play_completed". This record marks the point where they have been handled, so a
        // count of 0 after it is conclusive.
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
    // Connect returns 0 even though nothing listens on the port: a failed attempt shows only
    // later, as the disconnected state.
    ASSERT_EQ(player.Connect(kName, 1), 0);
    ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerDisconnected; }));
    EXPECT_EQ(player.GetReconnectCount(), 1);
    // Every further failed attempt counts, and no attempt leaves a thread.
    int threads = nettest::CountThreads();
    // Each attempt must have failed before the next begins. Five of them after the failed Connect
    // bring the count to 6.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(player.Reconnect(), 0);
        ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerDisconnected; }));
    }
    EXPECT_EQ(player.GetReconnectCount(), 6);
    // Fewer threads than before are accepted, because the worker of an earlier attempt may still
    // have been ending when the baseline was taken.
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
    // A refused command must not touch the mirrors either: the volume stays 0 and the file name
    // empty.
    EXPECT_EQ(player.SetVolume(10), -1);
    EXPECT_EQ(player.GetVolume(), 0);
    EXPECT_EQ(player.PlayFile("/m/a.flac"), -1);
    EXPECT_EQ(player.GetCurrentFile(), "");
    EXPECT_EQ(player.Query(), 0); // a query is allowed while registering
    // The query is sent last, so when it arrives an earlier "setVolume" or "play" would have
    // arrived too, and the zero below is conclusive.
    ASSERT_TRUE(service.waitForCmd("query"));
    EXPECT_EQ(service.count("setVolume") + service.count("play"), 0u);
}

TEST(SocketPlayerConnectTest, NewClientUsesTheControlPortFromTheEnvironment)
{
    FakeControlService service;
    // Set before the client is built. SetServer is not called in this test, so the registration
    // reaches the fake service only if the client takes the port from this variable.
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
        // Starts at 1, a value these tests never expect from Reconnect, so a change shows that the
        // callback has run. Atomic because the worker writes it while the test thread polls.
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
    // The observer is fully wired before Connect, because the callback can come as soon as the
    // registration is answered. It is declared before the player and so outlives it.
    observer.player = &player;
    player.SetObserver(&observer);
    player.SetServer("127.0.0.1", service.port());
    ASSERT_EQ(player.Connect(kName, 1), 0);
    ASSERT_TRUE(nettest::WaitUntil([&] { return observer.result != 1; }));
    EXPECT_EQ(observer.result, -1);
    // The refusal must leave the session as it was: the client is still idle, and the service has
    // seen a single connection.
    EXPECT_EQ(player.GetState(), kPlayerIdle);
    EXPECT_EQ(service.connections(), 1);
}
