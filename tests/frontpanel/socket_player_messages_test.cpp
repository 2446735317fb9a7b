// How the player client takes what the service sends: status records,
// replies and notifications moving the mirrors and reaching the observer,
// and streams cut anywhere, mixed with noise, broken frames and floods.
#include <gtest/gtest.h>

#include "FakeServicePlayerTest.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <climits>
#include <string>
#include <vector>

using playertest::body;
using playertest::kName;

namespace {
using SocketPlayerMessagesTest = playertest::FakeServicePlayerTest;
} // namespace

// The starting state differs from the expected one in every row but the two for State 6, so a
// record that was ignored would fail the check. State 6 keeps what the client had: paused stays
// paused, opening stays opening. States 0 and 1 both read as idle, 7 and -7 both as connecting.
TEST_F(SocketPlayerMessagesTest, StatusRecordMapsEveryEngineState)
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

TEST_F(SocketPlayerMessagesTest, StatusRecordFillsTheMirrorsAndReadsNumbersSafely)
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
    // The first record left all these mirrors non-zero or non-empty, so the zeros and empty texts
    // show that a value of the wrong type overwrites the old one. A number that is too large is
    // clamped, 1e300 to INT_MAX. The volume ends elsewhere: -1e12 reads as 0, not as INT_MIN.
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
    // The position was INT_MIN after the record before, so 0 shows that a missing key resets its
    // mirror.
    EXPECT_EQ(player.GetPosition(), 0);
}

TEST_F(SocketPlayerMessagesTest, PlayModeAndVolumeWaitTwoRecordsAfterSetPlayMode)
{
    status(body({{"State", 1}, {"PlayMode", 0}, {"volume", 60}}));
    ASSERT_EQ(player.SetPlayMode(1), 0);
    // The records carry volume 10 while the mirror must keep 60, so both of them are skipped for
    // that key. The mode still reads 0 although SetPlayMode(1) returned 0: the new mode shows only
    // with the third record, which also brings in the volume of 10.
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
    // This is the first record after SetPlayMode(2). Without the SetVolume in between, the mode
    // would still read 1 here, as the loop above shows.
    status(body({{"State", 1}, {"PlayMode", 2}, {"volume", 20}}));
    EXPECT_EQ(player.GetPlayMode(), 2);
}

TEST_F(SocketPlayerMessagesTest, NotificationsRefreshOnlyTheKeysTheyCarry)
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
    // The state follows the message name, and the track mirrors keep what the open gave them. If
    // absent keys were read as empty, as they are in a status record, each pause would wipe the
    // title and the file name.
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
    // A successful reply raises no event to wait for, so the notification behind it serves as the
    // marker: frames are handled in stream order, and once StateNotify arrives the reply has been
    // taken in.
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

TEST_F(SocketPlayerMessagesTest, ErrorsReachTheObserver)
{
    enterState(kPlayerPlaySent);
    // A refused play is this client's own error; the state waits for the service.
    int errors = probe.count(PlayerEvent::Error);
    // The reply names no source, so the client has to fill in the name it registered with.
    ASSERT_TRUE(service.sendFrame("play", body({{"result", -5}})));
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Error, errors + 1));
    EXPECT_EQ(probe.last(PlayerEvent::Error).source, kName);
    EXPECT_EQ(player.GetState(), kPlayerPlaySent);

    enterState(kPlayerPlaying);
    // Here the service itself reports the failure. Unlike the refused reply, this moves the state
    // to idle, clears the title and passes on the source named in the message.
    notify(body({{"msg", "play_error"}, {"source-client", "web"}}), PlayerEvent::Error);
    EXPECT_EQ(probe.last(PlayerEvent::Error).source, "web");
    EXPECT_EQ(player.GetState(), kPlayerIdle);
    EXPECT_EQ(player.GetTitle(), "");
}

TEST_F(SocketPlayerMessagesTest, StopReplyMovesToStopped)
{
    enterState(kPlayerPlaying);
    ASSERT_EQ(player.Stop(), 0);
    ASSERT_TRUE(service.sendFrame("stop", body({{"result", 0}})));
    ASSERT_TRUE(probe.waitUntil([&] { return player.GetState() == kPlayerStopped; }));
    // The other clients' "stop" notification changes nothing here.
    ASSERT_TRUE(service.sendFrame("notify", body({{"msg", "stop"}, {"flag", 1}})));
    // State 6 leaves the client's state alone, so this record only proves that the notification
    // before it has been handled. A state such as 5 would set the client's state itself and hide
    // what the notification did.
    status(body({{"State", 6}}));
    EXPECT_EQ(player.GetState(), kPlayerStopped);
}

TEST_F(SocketPlayerMessagesTest, SplitAtEveryByteAndManyFramesInOneRead)
{
    auto open = [](const std::string& title) {
        return FakeControlService::frame(
            "notify", body({{"msg", "open_music_completed"}, {"title", title}, {"SampleRate", 48000}}));
    };
    // Byte by byte.
    ASSERT_TRUE(service.sendBytewise(open("one") + open("two")));
    // Sending two frames this way puts a break at every position, inside the markers and between
    // the frames too, so the client must keep partial input until a frame is complete.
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

TEST_F(SocketPlayerMessagesTest, SurvivesHostileStreams)
{
    const std::string valid = FakeControlService::frame("notify", body({{"msg", "play_completed"}}));
    // A parser that recurses for each bracket would go 100000 levels deep here.
    const std::string nested = "--b--\n" + std::string(100000, '[') + "\n\n--0--\n";
    // The text holds a NUL byte, so its length is taken from the array: sizeof minus one leaves
    // out only the terminator. A string built from the bare pointer would stop at the first NUL
    // and test a cut-off frame instead.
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
    // The cases share one connection, so the leftovers of each stand in front of the valid frame
    // that follows. After the cut-off frame, for example, the client must give up the half message
    // at the next start marker instead of joining the two.
    for (const Case& c : cases) {
        int completed = probe.count(PlayerEvent::Completed);
        ASSERT_TRUE(service.send(c.bytes)) << c.what;
        // The next good frame is handled, and only it.
        ASSERT_TRUE(service.send(valid)) << c.what;
        ASSERT_TRUE(probe.waitCount(PlayerEvent::Completed, completed + 1)) << c.what;
        // Several cases contain "play_completed" themselves, so one taken by mistake for a
        // notification would show here as a second event.
        EXPECT_EQ(probe.count(PlayerEvent::Completed), completed + 1) << c.what;
    }
    EXPECT_EQ(player.GetState(), kPlayerIdle);
    // None of it made the client send anything.
    EXPECT_EQ(service.received().size(), 1u);
}

TEST_F(SocketPlayerMessagesTest, MarkersInsideTextsStayInTheirFrame)
{
    // JSON writes the line break in this title as an escape sequence, so the end marker after it
    // does not begin a line in the stream. The real end marker stands on a line of its own.
    const std::string title = "Live --0-- at --b-- the hall\n--0--";
    ASSERT_TRUE(service.sendBytewise(FakeControlService::frame(
        "notify", body({{"msg", "open_music_completed"}, {"title", title}, {"file", "/m/--0--.flac"}}))));
    ASSERT_TRUE(probe.waitCount(PlayerEvent::Begin, 1));
    EXPECT_EQ(probe.last(PlayerEvent::Begin).title, title);
    EXPECT_EQ(player.GetCurrentFile(), "/m/--0--.flac");
}

namespace {
// Atomic because Qt calls the handler in the thread that logs, which may be the client's worker,
// while the test thread reads the count.
std::atomic<int> gDropLines{0};
// While this is installed, lines with other beginnings are neither counted nor printed.
void CountDropLines(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.startsWith(QLatin1String("invalid message")) || text.startsWith(QLatin1String("parser message fails")))
        ++gDropLines;
}
} // namespace

TEST_F(SocketPlayerMessagesTest, FloodOfBrokenFramesLogsAFewLines)
{
    gDropLines = 0;
    // The handler belongs to the whole process, so the previous one is kept and put back before
    // the count is checked.
    QtMessageHandler previous = qInstallMessageHandler(CountDropLines);
    std::string flood;
    for (int i = 0; i < 3000; ++i)
        flood += i % 2 ? "--b--\n{ broken\n\n--0--\n" : "--b--\n--0--\n";
    ASSERT_TRUE(service.send(flood));
    // The valid frame is behind the flood in the same stream. When its event arrives, all 3000
    // broken frames have been handled, so the count is final and the handler can be removed
    // without missing a line.
    notify(body({{"msg", "play_completed"}}), PlayerEvent::Completed);
    qInstallMessageHandler(previous);
    // One line for each dropped frame would give 3000. The limit of 20 covers both kinds together,
    // the 1500 empty frames and the 1500 with invalid JSON.
    EXPECT_EQ(gDropLines, 20);
}
