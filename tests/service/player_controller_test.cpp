// The command controller's commands, replies and play paths, through
// onCommand with a recording engine and a recording sender.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <string>
#include <vector>

#include "ControllerHarness.h"

namespace {

// "R <cmd>" for a reply, "B notify <msg> <flag>" / "B query" for broadcasts.
std::string Describe(const SentMessage& m)
{
    if (!m.broadcast)
        return "R " + m.cmd;
    if (m.cmd == "notify")
        return "B notify " + m.msg() + " " + std::to_string(m.integer("flag"));
    return "B " + m.cmd;
}

std::vector<std::string> Describe(const std::vector<SentMessage>& all)
{
    std::vector<std::string> out;
    for (const SentMessage& m : all)
        out.push_back(Describe(m));
    return out;
}

Json::Value ParseJson(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errors))
        throw std::runtime_error("bad expected JSON: " + text);
    return v;
}

struct CommandCase {
    const char* name;
    int state;               // engine state before the command
    const char* request;     // the request body
    const char* reply;       // the whole expected reply body, or nullptr: no reply
    std::vector<std::string> sent; // everything sent, in order
    std::vector<std::string> engineCalls; // calls after init, in order
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, RepliesNotifiesAndDrivesTheEngine)
{
    const CommandCase& c = GetParam();
    ControllerHarness h;
    h.start([](FakePlayerEngine& e) {
        e.setDuration(1500.5);
        e.setFormat(96000, 2, 24);
    });
    ASSERT_NE(h.fake, nullptr);
    h.fake->setState(c.state);
    size_t callsBefore = h.fake->calls().size();

    h.command(c.request, 7);
    h.drain();

    auto sent = h.sender.sent();
    EXPECT_EQ(Describe(sent), c.sent);
    const SentMessage* reply = nullptr;
    for (const SentMessage& m : sent)
        if (!m.broadcast)
            reply = &m;
    if (c.reply) {
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->fd, 7);
        EXPECT_EQ(reply->body, ParseJson(c.reply)) << reply->body.toStyledString();
    } else {
        EXPECT_EQ(reply, nullptr);
    }
    for (const SentMessage& m : sent) {
        if (m.cmd == "notify") {
            EXPECT_EQ(m.fd, 7) << "a command's notification names its requester";
            EXPECT_TRUE(m.has("source-client"));
        }
    }
    auto calls = h.fake->calls();
    std::vector<std::string> after(calls.begin() + callsBefore, calls.end());
    EXPECT_EQ(after, c.engineCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    ::testing::Values(
        CommandCase{"PauseWhilePlaying", 5, R"({"cmd":"pause"})", R"({"cmd":"pause","result":0})",
                    {"R pause", "B notify pause 0"}, {"pause"}},
        CommandCase{"PauseWhileBuffering", 2, R"({"cmd":"pause"})", nullptr, {}, {}},
        CommandCase{"PauseWhilePaused", 4, R"({"cmd":"pause"})", nullptr, {}, {}},
        CommandCase{"NextWhilePlayingOneItem", 5, R"({"cmd":"next"})", R"({"cmd":"next","result":0})",
                    {"R next"}, {"stop"}},
        CommandCase{"NextWhileIdle", 1, R"({"cmd":"next"})", R"({"cmd":"next","result":0})", {"R next"}, {}},
        CommandCase{"PreviousWhilePaused", 4, R"({"cmd":"previous"})",
                    R"({"cmd":"previous","result":0})", {"R previous"}, {"stop"}},
        CommandCase{"SeekTruncates", 5, R"({"cmd":"seek","position":1234.9})",
                    R"({"cmd":"seek","result":0})", {"R seek"}, {"seek 1234"}},
        CommandCase{"SeekHugeSaturates", 5, R"({"cmd":"seek","position":1e300})",
                    R"({"cmd":"seek","result":0})", {"R seek"}, {"seek 2147483647"}},
        CommandCase{"SeekNegativeHugeSaturates", 5, R"({"cmd":"seek","position":-1e300})",
                    R"({"cmd":"seek","result":0})", {"R seek"}, {"seek -2147483648"}},
        CommandCase{"SeekWhileIdle", 1, R"({"cmd":"seek","position":1000})",
                    R"({"cmd":"seek","result":0})", {"R seek"}, {}},
        CommandCase{"GetVolume", 1, R"({"cmd":"getVolume"})",
                    R"({"cmd":"getVolume","result":0,"value":70,"volume":70,"isMute":0})",
                    {"R getVolume"}, {}},
        CommandCase{"SetVolumeTruncates", 1, R"({"cmd":"setVolume","value":40.9})",
                    R"({"cmd":"setVolume","result":0,"volume":40,"isMute":0})",
                    {"B notify volume_change 1", "R setVolume"}, {"setVolume 40"}},
        CommandCase{"SetVolumeOutOfRangeKept", 1, R"({"cmd":"setVolume","value":150})",
                    R"({"cmd":"setVolume","result":0,"volume":150,"isMute":0})",
                    {"B notify volume_change 1", "R setVolume"}, {"setVolume 150"}},
        CommandCase{"SetVolumeHugeSaturates", 1, R"({"cmd":"setVolume","value":1e20})",
                    R"({"cmd":"setVolume","result":0,"volume":2147483647,"isMute":0})",
                    {"B notify volume_change 1", "R setVolume"}, {"setVolume 2147483647"}},
        CommandCase{"SetVolumeNotANumber", 1, R"({"cmd":"setVolume","value":"loud"})",
                    R"({"cmd":"setVolume","result":0,"volume":0,"isMute":0})",
                    {"B notify volume_change 1", "R setVolume"}, {"setVolume 0"}},
        CommandCase{"MuteEchoesTheRequest", 1, R"({"cmd":"mute","value":5})",
                    R"({"cmd":"mute","result":0,"volume":70,"isMute":5})",
                    {"B notify volume_change 0", "R mute"}, {"setMute 1"}},
        CommandCase{"Unmute", 1, R"({"cmd":"mute","value":0})",
                    R"({"cmd":"mute","result":0,"volume":70,"isMute":0})",
                    {"B notify volume_change 0", "R mute"}, {"setMute 0"}},
        CommandCase{"IsMute", 1, R"({"cmd":"isMute"})", R"({"cmd":"isMute","value":0,"result":0})",
                    {"R isMute"}, {}},
        CommandCase{"SetPlayMode", 1, R"({"cmd":"setPlayMode","value":2})",
                    R"({"cmd":"setPlayMode","result":0})",
                    {"B notify change_playmode 0", "R setPlayMode"}, {}},
        CommandCase{"SetPlayModeRefused", 1, R"({"cmd":"setPlayMode","value":3})",
                    R"({"cmd":"setPlayMode","result":-1})",
                    {"B notify change_playmode 0", "R setPlayMode"}, {}},
        CommandCase{"SetPlayModeNegativeRefused", 1, R"({"cmd":"setPlayMode","value":-1})",
                    R"({"cmd":"setPlayMode","result":-1})",
                    {"B notify change_playmode 0", "R setPlayMode"}, {}},
        CommandCase{"GetDurationOpen", 5, R"({"cmd":"getDuration"})",
                    R"({"cmd":"getDuration","value":1500.5,"result":0})", {"R getDuration"}, {}},
        CommandCase{"GetDurationIdle", 1, R"({"cmd":"getDuration"})", nullptr, {}, {}},
        CommandCase{"GetMetaDataOpen", 4, R"({"cmd":"getMetaData"})",
                    R"({"cmd":"getMetaData","SampleRate":96000,"Channels":2,"BitsPerSample":24,"file":"","result":0})",
                    {"R getMetaData"}, {}},
        CommandCase{"GetMetaDataIdle", 1, R"({"cmd":"getMetaData"})",
                    R"({"cmd":"getMetaData","result":-1})", {"R getMetaData"}, {}},
        CommandCase{"StopWhilePlaying", 5, R"({"cmd":"stop"})", R"({"cmd":"stop","result":0})",
                    {"R stop", "B notify stop 1"}, {"stop"}},
        CommandCase{"StopWhileIdle", 1, R"({"cmd":"stop"})", R"({"cmd":"stop","result":1})",
                    {"R stop", "B notify stop 1"}, {}},
        CommandCase{"Clock", 1, R"({"cmd":"clock","value":239})", nullptr, {}, {}},
        CommandCase{"Query", 5, R"({"cmd":"query"})", nullptr, {}, {}},
        CommandCase{"Unknown", 5, R"({"cmd":"reboot"})", nullptr, {}, {}},
        CommandCase{"NoName", 5, R"({"value":1})", nullptr, {}, {}},
        CommandCase{"PlayUnknownType", 1, R"({"cmd":"play","type":7,"file":"/a.flac"})",
                    R"({"cmd":"play","result":-5})", {"R play"}, {}},
        CommandCase{"ResumeWhilePlaying", 5, R"({"cmd":"play","type":0})",
                    R"({"cmd":"play","result":-2})", {"R play"}, {}},
        CommandCase{"ResumeWhilePaused", 4, R"({"cmd":"play","type":0})",
                    R"({"cmd":"play","result":0})", {"B notify playing 0", "R play"}, {"Play"}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A stop while an open is still pending (a plugin converting, a slow
// source) acts: the engine gives the open up, the reply is that of a stop
// that acted, and the next play is taken.
TEST(StopCommand, StopWhileAnOpenIsPendingActs)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"play","type":1,"file":"/music/slow.flac"})");
    ASSERT_FALSE(h.fake->isNotLoading());
    h.command(R"({"cmd":"stop"})");
    EXPECT_TRUE(h.fake->isNotLoading());
    h.command(R"({"cmd":"play","type":1,"file":"/music/next.flac"})");
    h.drain();
    ASSERT_EQ(h.sender.find("stop").size(), 1u);
    EXPECT_EQ(h.sender.find("stop")[0].integer("result"), 0);
    auto plays = h.sender.find("play");
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[1].integer("result"), 0);
    ASSERT_EQ(h.fake->opens().size(), 2u);
    EXPECT_EQ(h.fake->opens()[1].url, "/music/next.flac");
}

// --- play of each type ------------------------------------------------------

TEST(PlayCommand, FileOpensFromStartToEndAndKeepsClientMetadata)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"play","type":1,"file":"/music/a.flac","start":0,"end":0,
                 "title":"Song","artist":"Band","album":"Record","albumArtUrl":"http://x/a.jpg",
                 "client-name":"device_app"})");
    h.drain();
    auto replies = h.sender.find("play");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].integer("result"), 0);
    auto opens = h.fake->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].url, "/music/a.flac");
    EXPECT_EQ(opens[0].startMs, 0);
    EXPECT_EQ(opens[0].endMs, -1);
    EXPECT_EQ(h.controller->playType(), 1);
    EXPECT_EQ(h.controller->sourceClient(), "device_app");
    EXPECT_EQ(h.controller->playPath(), "/music/a.flac");

    h.fake->completeOpen();
    h.drain();
    auto opened = h.sender.find("notify", "open_music_completed");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text("title"), "Song");
    EXPECT_EQ(opened[0].text("artist"), "Band");
    EXPECT_EQ(opened[0].text("album"), "Record");
    EXPECT_EQ(opened[0].text("albumArtUrl"), "http://x/a.jpg");
    EXPECT_EQ(opened[0].text("source-client"), "device_app");
}

TEST(PlayCommand, NegativeStartBecomesZeroAndHugeNumbersSaturate)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"play","type":2,"file":"/music/a.wav","start":-5,"end":1e30})");
    auto opens = h.fake->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].startMs, 0);
    EXPECT_EQ(opens[0].endMs, INT_MAX);
    EXPECT_EQ(h.controller->playType(), 2);
}

TEST(PlayCommand, CueRangeFromTheQuery)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"play","type":1,"file":"/music/a.flac?cue_start=500&cue_end=900","start":0,"end":0})");
    auto opens = h.fake->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].url, "/music/a.flac");
    EXPECT_EQ(opens[0].startMs, 500);
    EXPECT_EQ(opens[0].endMs, 900);
}

TEST(PlayCommand, CueRangeWithHugeValuesSaturates)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"play","type":1,"file":"/a.ape?cue_start=99999999999999&cue_end=x","start":0,"end":0})");
    auto opens = h.fake->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].url, "/a.ape");
    EXPECT_EQ(opens[0].startMs, INT_MAX);
    EXPECT_EQ(opens[0].endMs, 0);
}

TEST(PlayCommand, StreamKeepsItsQuery)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"play","type":2,"file":"http://radio.example/live.mp3?sid=7&cue_start=5","start":0,"end":-1})");
    auto opens = h.fake->opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].url, "http://radio.example/live.mp3?sid=7&cue_start=5");
    EXPECT_EQ(opens[0].startMs, 0);
    EXPECT_EQ(opens[0].endMs, -1);
}

TEST(PlayCommand, StopsWhatPlaysBeforeOpening)
{
    ControllerHarness h;
    h.start();
    h.fake->setState(5);
    h.command(R"({"cmd":"play","type":1,"file":"/b.flac"})");
    auto calls = h.fake->calls();
    auto stop = std::find(calls.begin(), calls.end(), "stop");
    auto open = std::find(calls.begin(), calls.end(), "open /b.flac 0 -1");
    ASSERT_NE(stop, calls.end());
    ASSERT_NE(open, calls.end());
    EXPECT_LT(stop, open);
}

TEST(PlayCommand, RefusedWhileAnEarlierRequestStillLoads)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"play","type":1,"file":"/a.flac"})");
    ASSERT_FALSE(h.fake->isNotLoading());
    size_t calls = h.fake->calls().size();
    h.command(R"({"cmd":"play","type":1,"file":"/b.flac"})");
    h.command(R"({"cmd":"play","type":3,"file":"/playlist/x.m3u"})");
    h.drain();
    auto replies = h.sender.find("play");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].integer("result"), 0);
    EXPECT_EQ(replies[1].integer("result"), -1);
    EXPECT_EQ(replies[2].integer("result"), -1);
    EXPECT_EQ(h.fake->calls().size(), calls) << "the engine is not touched";
}

TEST(PlayCommand, EngineRefusalIsMinusFive)
{
    ControllerHarness h;
    h.start();
    h.fake->setAcceptOpen(false);
    h.command(R"({"cmd":"play","type":1,"file":"/a.flac"})");
    h.drain();
    EXPECT_EQ(h.sender.find("play").at(0).integer("result"), -5);
}

TEST(PlayCommand, ClientMetadataWithoutTitleOrArtistFallsBackToTags)
{
    ControllerHarness h;
    h.start();
    h.fake->tags().setTitle("Tag Title");
    h.fake->tags().setArtist("Tag Artist");
    h.command(R"({"cmd":"play","type":1,"file":"/a.flac","album":"Only Album"})");
    h.fake->completeOpen();
    h.drain();
    auto opened = h.sender.find("notify", "open_music_completed");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text("title"), "Tag Title");
    EXPECT_EQ(opened[0].text("artist"), "Tag Artist");
}

// --- digitout ---------------------------------------------------------------

const char* const kNoFile = "<no file>";

struct DigitOutCase {
    const char* name;
    std::string content; // kNoFile: no settings file
    std::vector<std::string> modeCalls;
};

void PrintTo(const DigitOutCase& c, std::ostream* os)
{
    *os << c.name;
}

class DigitOut : public ::testing::TestWithParam<DigitOutCase> {};

TEST_P(DigitOut, ChoosesTheDsdOutputBeforeEachOpen)
{
    const DigitOutCase& c = GetParam();
    ControllerHarness h;
    if (c.content != kNoFile)
        h.dir.write("root/zelk/setting.conf", c.content);
    h.start();
    h.command(R"({"cmd":"play","type":1,"file":"/a.dsf"})");
    std::vector<std::string> modes;
    for (const std::string& call : h.fake->calls())
        if (call.rfind("setOutputMode", 0) == 0)
            modes.push_back(call);
    EXPECT_EQ(modes, c.modeCalls);
    EXPECT_EQ(h.fake->opens().size(), 1u);
}

const std::string kLongLine = std::string(1500, 'x') + " digitout 0\n";

INSTANTIATE_TEST_SUITE_P(
    Settings, DigitOut,
    ::testing::Values(
        DigitOutCase{"Absent", kNoFile, {}},
        DigitOutCase{"Direct", "volume 30\ndigitout 0\n", {"setOutputMode 1"}},
        DigitOutCase{"Convert", "digitout 1\n", {"setOutputMode 2"}},
        DigitOutCase{"OtherNumberConverts", "digitout 7", {"setOutputMode 2"}},
        DigitOutCase{"KeepMode", "digitout -1\n", {}},
        DigitOutCase{"NoLine", "language 1\nlight 3\n", {}},
        DigitOutCase{"NoNumber", "digitout on\n", {}},
        DigitOutCase{"NoBlank", "digitout=0\n", {}},
        DigitOutCase{"Empty", "", {}},
        DigitOutCase{"FirstLineWins", "digitout 0\ndigitout 1\n", {"setOutputMode 1"}},
        DigitOutCase{"CrLf", "digitout 0\r\n", {"setOutputMode 1"}},
        DigitOutCase{"LeadingBlanks", "digitout    0\n", {"setOutputMode 1"}},
        DigitOutCase{"OverLongLineIgnoredPastItsLimit", kLongLine + "digitout 1\n",
                     {"setOutputMode 2"}}),
    [](const ::testing::TestParamInfo<DigitOutCase>& info) { return std::string(info.param.name); });

TEST(DigitOutFile, ADirectoryChangesNothing)
{
    ControllerHarness h;
    h.dir.mkdirs("root/zelk/setting.conf");
    h.start();
    h.command(R"({"cmd":"play","type":1,"file":"/a.dsf"})");
    EXPECT_EQ(h.fake->count("setOutputMode"), 0);
    EXPECT_EQ(h.fake->opens().size(), 1u);
}

// --- saved volume -----------------------------------------------------------

struct VolumeCase {
    const char* name;
    std::string content; // kNoFile: no file
    int expected;
};

void PrintTo(const VolumeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavedVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(SavedVolume, ReadAtInit)
{
    const VolumeCase& c = GetParam();
    ControllerHarness h;
    if (c.content != kNoFile)
        h.dir.write("root/zelk/volume", c.content);
    h.start();
    EXPECT_EQ(h.controller->savedVolume(), c.expected);
    EXPECT_EQ(h.fake->volume(), c.expected);
    EXPECT_EQ(h.fake->count("setVolume " + std::to_string(c.expected)), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SavedVolume,
    ::testing::Values(VolumeCase{"Missing", kNoFile, 70}, VolumeCase{"Empty", "", 70},
                      VolumeCase{"EmptyLine", "\n42\n", 70}, VolumeCase{"Garbage", "loud\n", 70},
                      VolumeCase{"TrailingGarbage", "40 dB\n", 70},
                      VolumeCase{"AboveRange", "150\n", 70}, VolumeCase{"Negative", "-1\n", 70},
                      VolumeCase{"Overflow", "99999999999999999999\n", 70},
                      VolumeCase{"Zero", "0\n", 0}, VolumeCase{"Hundred", "100", 100},
                      VolumeCase{"Plain", "42\n", 42}, VolumeCase{"Blanks", "  42 \r\n", 42},
                      VolumeCase{"Binary", std::string("\x01\xff\0", 3), 70}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

TEST(SavedVolumeFile, ADirectoryGivesSeventyAndIsLeftAlone)
{
    ControllerHarness h;
    h.dir.mkdirs("root/zelk/volume");
    h.start();
    EXPECT_EQ(h.controller->savedVolume(), 70);
    h.command(R"({"cmd":"setVolume","value":30})");
    h.drain();
    EXPECT_EQ(h.sender.find("setVolume").at(0).integer("result"), 0);
    struct stat st;
    ASSERT_EQ(stat(h.dir.file("root/zelk/volume").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(SavedVolumeFile, SetVolumeWritesOneLineAndTheNextStartReadsIt)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"setVolume","value":40.9})");
    EXPECT_EQ(ScratchDir::read(h.dir.file("root/zelk/volume")), "40\n");
    h.command(R"({"cmd":"setVolume","value":150})");
    EXPECT_EQ(ScratchDir::read(h.dir.file("root/zelk/volume")), "150\n");
    h.controller->release();
    h.start();
    EXPECT_EQ(h.controller->savedVolume(), 70) << "out of range values are replaced at start";
    h.command(R"({"cmd":"setVolume","value":33})");
    h.controller->release();
    h.start();
    EXPECT_EQ(h.controller->savedVolume(), 33);
}

TEST(SavedVolumeFile, UnwritableFolderStillSucceeds)
{
    ControllerHarness h;
    h.start();
    ASSERT_EQ(rmdir(h.dir.file("root/zelk").c_str()), 0);
    h.command(R"({"cmd":"setVolume","value":20})");
    h.drain();
    EXPECT_EQ(h.sender.find("setVolume").at(0).integer("result"), 0);
    EXPECT_EQ(h.fake->volume(), 20);
}

// --- clock and status ---------------------------------------------------------

TEST(Clock, AcceptedValuesReachTheStatusRecord)
{
    struct Step {
        int value;
        int reported;
    };
    const std::vector<Step> steps = {{239, 239}, {240, 239}, {-1, 239}, {1, 1}, {0, 0}};
    ControllerHarness h;
    h.start();
    for (const Step& s : steps) {
        h.sender.clear();
        h.command(R"({"cmd":"clock","value":)" + std::to_string(s.value) + "}");
        h.controller->onTimer(0);
        ASSERT_TRUE(h.waitFor([&] { return !h.sender.find("query").empty(); }));
        EXPECT_EQ(h.sender.find("query").at(0).integer("clock"), s.reported) << s.value;
    }
}

// --- without an engine --------------------------------------------------------

class NoEngine : public ::testing::TestWithParam<bool> {};

TEST_P(NoEngine, CommandsAnswerWithoutTouchingAnEngine)
{
    ControllerHarness h;
    h.dir.write("root/zelk/volume", "55\n");
    h.playlist("a.m3u", {"/music/1.flac"});
    const bool initFails = GetParam();
    if (initFails)
        h.start([](FakePlayerEngine& e) { e.setInitResult(-1); });
    else
        h.start(nullptr, false);
    ASSERT_EQ(h.controller->getPlayer(), nullptr);
    EXPECT_EQ(h.controller->savedVolume(), 55);

    h.command(R"({"cmd":"play","type":1,"file":"/music/1.flac"})");
    h.command(R"({"cmd":"play","type":3,"file":"/playlist/a.m3u"})");
    h.command(R"({"cmd":"play","type":0})");
    h.command(R"({"cmd":"pause"})");
    h.command(R"({"cmd":"stop"})");
    h.command(R"({"cmd":"getDuration"})");
    h.command(R"({"cmd":"getMetaData"})");
    h.command(R"({"cmd":"getVolume"})");
    h.command(R"({"cmd":"next"})");
    h.command(R"({"cmd":"seek","position":10})");
    h.controller->onTimer(0);
    h.drain();

    std::vector<std::string> replies;
    for (const SentMessage& m : h.sender.sent())
        if (!m.broadcast)
            replies.push_back(m.cmd + " " + std::to_string(m.integer("result")));
    EXPECT_EQ(replies, (std::vector<std::string>{"play -5", "play -5", "play -2", "stop 1",
                                                 "getMetaData -1", "getVolume 0", "next 0",
                                                 "seek 0"}));
    EXPECT_EQ(h.sender.find("getVolume").at(0).integer("volume"), 55);
    auto status = h.sender.find("query");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].integer("isPlaying"), 0);
    EXPECT_EQ(status[0].integer("state"), 0);
    EXPECT_EQ(status[0].integer("volume"), 55);
}

INSTANTIATE_TEST_SUITE_P(Service, NoEngine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("InitFails") : std::string("NoFactory");
                         });

} // namespace
