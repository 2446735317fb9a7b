// Engine events, notifications, automatic advance, the failure cut-off and
// the event path of the command controller. The status record and the
// outgoing queue are in player_controller_status_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ControllerHarness.h"
#include "ControllerMessages.h"

namespace {

using Outcome = FakePlayerEngine::Outcome;
using namespace controller_messages;

// --- one item -------------------------------------------------------------------

TEST(Events, OneItemOpensPlaysAndCompletes)
{
    ControllerHarness h;
    h.start();
    h.command(PlayOne("/m/a.flac"));
    h.fake->completeOpen();
    h.fake->bufferReady();
    EXPECT_EQ(h.fake->getState(), 5) << "buffer ready is answered with Play";
    h.fake->finishPlaying();
    h.drain();

    EXPECT_EQ(Msgs(h.sender.sent()),
              (std::vector<std::string>{"open_music_completed", "playing", "play_completed"}));
    for (const SentMessage& m : h.sender.find("notify")) {
        EXPECT_TRUE(m.broadcast);
        EXPECT_EQ(m.fd, 0);
        EXPECT_EQ(m.integer("flag"), 0);
        EXPECT_EQ(m.integer("play-type"), 1);
        EXPECT_EQ(m.text("file"), "/m/a.flac");
        EXPECT_EQ(m.text("source-client"), "app");
        EXPECT_FALSE(m.has("playlist"));
    }
    EXPECT_GE(h.fake->count("stop"), 1) << "the end stops the engine";
    EXPECT_EQ(h.fake->opens().size(), 1u) << "one item does not advance";
}

TEST(Events, OpenCompletedCarriesTheStatusKeys)
{
    ControllerHarness h;
    h.start([](FakePlayerEngine& e) {
        e.setDuration(2000.0);
        e.setPosition(0.0);
        e.setFormat(44100, 2, 16);
    });
    h.command(PlayOne("/m/a.flac"));
    h.fake->completeOpen();
    h.drain();
    auto opened = h.sender.find("notify", "open_music_completed");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(Keys(opened[0].body),
              (std::set<std::string>{"cmd", "msg", "play-type", "file", "source-client", "flag",
                                     "isPlaying", "position", "duration", "SampleRate", "Channels",
                                     "BitsPerSample", "title", "artist", "album", "albumArtUrl",
                                     "PlayType", "PlayMode", "state", "result", "volume", "isMute",
                                     "mode", "State", "clock"}));
    EXPECT_EQ(opened[0].integer("isPlaying"), 1);
    EXPECT_EQ(opened[0].body["duration"].asDouble(), 2000.0);
    EXPECT_TRUE(opened[0].body["position"].isDouble());
    EXPECT_EQ(opened[0].integer("state"), 2);
}

struct EventCase {
    const char* name;
    int playType; // 1 or 2 through "play"
    int code;
    const char* msg; // "" for a notification without "msg"
    bool stops;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneItemEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(OneItemEvent, BecomesItsNotification)
{
    const EventCase& c = GetParam();
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"play","type":)" + std::to_string(c.playType) + R"(,"file":"/m/a.flac"})");
    h.fake->completeOpen();
    h.drain();
    h.sender.clear();
    int stops = h.fake->count("stop");
    h.fake->emit(c.code, 3, 4);
    h.drain();
    auto sent = h.sender.find("notify");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text("msg"), *c.msg ? std::string(c.msg) : std::string("<absent>"));
    EXPECT_EQ(sent[0].integer("play-type"), c.playType);
    EXPECT_EQ(h.fake->count("stop") > stops, c.stops);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OneItemEvent,
    ::testing::Values(EventCase{"SeekCompleted", 1, 261, "seek_completed", false},
                      EventCase{"RenderEvent", 1, 260, "", false},
                      EventCase{"UnknownCode", 2, 999, "", false},
                      EventCase{"Error", 1, -1, "play_error", true},
                      EventCase{"ErrorTypeTwo", 2, -1, "play_error", true},
                      EventCase{"Completed", 2, 258, "play_completed", true}),
    [](const ::testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST(Events, FailureCountGrowsAndAudioResetsIt)
{
    ControllerHarness h;
    h.start();
    for (int i = 1; i <= 3; ++i) {
        h.fake->setLoading(false);
        h.command(PlayOne("/m/missing.flac"));
        h.fake->failOpen();
        EXPECT_EQ(h.controller->failureCount(), i);
    }
    h.drain();
    EXPECT_EQ(h.sender.find("notify", "play_error").size(), 3u) << "one item reports every failure";
    h.command(PlayOne("/m/a.flac"));
    h.fake->completeOpen();
    EXPECT_EQ(h.controller->failureCount(), 3) << "an open without audio yet ends no run of failures";
    h.fake->bufferReady();
    EXPECT_EQ(h.controller->failureCount(), 0);
}

// --- playlists: advance by play mode ---------------------------------------------

struct AdvanceCase {
    const char* name;
    int mode;
    int entries;
    int startIndex;
    std::vector<int> randoms; // values the random source gives, in turn
    std::vector<int> expected; // indexes opened after each end, in turn
};

void PrintTo(const AdvanceCase& c, std::ostream* os)
{
    *os << c.name;
}

class Advance : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(Advance, EachEndOpensTheNextEntryByMode)
{
    const AdvanceCase& c = GetParam();
    ControllerHarness h;
    std::vector<std::string> entries;
    for (int i = 0; i < c.entries; ++i)
        entries.push_back("/m/" + std::to_string(i) + ".flac");
    h.playlist("l.m3u", entries);
    h.start();
    size_t next = 0;
    h.controller->setRandomSource([&] { return c.randoms.at(next++); });
    h.command(R"({"cmd":"setPlayMode","value":)" + std::to_string(c.mode) + "}");
    h.command(PlayList("l.m3u?index=" + std::to_string(c.startIndex)));
    h.drain();
    ASSERT_EQ(h.sender.find("play").at(0).integer("result"), 0);
    h.sender.clear();

    for (int expected : c.expected) {
        h.fake->completeOpen();
        h.fake->bufferReady();
        h.fake->finishPlaying();
        EXPECT_EQ(h.controller->playlistIndex(), expected);
        EXPECT_EQ(h.fake->opens().back().url, "/m/" + std::to_string(expected) + ".flac");
    }
    h.drain();
    EXPECT_TRUE(h.sender.find("notify", "play_completed").empty())
        << "a playlist sends no play_completed";
    EXPECT_EQ(h.fake->opens().size(), c.expected.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Advance,
    ::testing::Values(
        AdvanceCase{"InOrderWraps", 0, 3, 1, {}, {2, 0, 1}},
        AdvanceCase{"RandomScaled", 1, 4, 0, {0, 2147483647, 1073741824, 536870912}, {0, 3, 2, 1}},
        AdvanceCase{"RandomOneEntry", 1, 1, 0, {5, 2000000000}, {0, 0}},
        AdvanceCase{"RepeatOne", 2, 3, 1, {}, {1, 1, 1}}),
    [](const ::testing::TestParamInfo<AdvanceCase>& info) { return std::string(info.param.name); });

TEST(Events, PlaylistOpenCompletedCarriesPlaylistKeys)
{
    ControllerHarness h;
    h.dir.write("lists/l.m3u", "#EXTM3U\n#EXTINF:61,Band - Song\n#EXTALBUMARTURL:http://a/c.jpg\n/m/0.flac\n");
    h.start();
    h.command(PlayList("l.m3u"));
    h.fake->completeOpen();
    h.drain();
    auto opened = h.sender.find("notify", "open_music_completed");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text("playlist"), "/playlist/l.m3u");
    EXPECT_EQ(opened[0].text("Playlist"), "/playlist/l.m3u");
    EXPECT_EQ(opened[0].integer("PlayingIndex"), 0);
    EXPECT_EQ(opened[0].integer("play-type"), 3);
    EXPECT_EQ(opened[0].text("title"), "Song");
    EXPECT_EQ(opened[0].text("artist"), "Band");
    EXPECT_EQ(opened[0].text("albumArtUrl"), "http://a/c.jpg");
    EXPECT_EQ(opened[0].text("album"), "");
}

// Every entry missing: the engine reports each failure from its own read
// thread; after the cut-off exactly one "play_error" leaves and nothing
// further is opened.
TEST(FailureCutOff, AllEntriesMissingEndInExactlyOnePlayError)
{
    for (int mode : {0, 1, 2}) {
        ControllerHarness h;
        h.playlist("gone.m3u", {"/m/x.flac", "/m/y.flac", "/m/z.flac"});
        h.start([](FakePlayerEngine& e) { e.setOutcome([](const std::string&) { return Outcome::Fail; }); });
        h.command(R"({"cmd":"setPlayMode","value":)" + std::to_string(mode) + "}");
        h.command(PlayList("gone.m3u"));
        ASSERT_TRUE(h.waitFor([&] { return !h.sender.find("notify", "play_error").empty(); }))
            << "mode " << mode;
        ASSERT_TRUE(h.fake->waitIdle());
        h.drain();
        EXPECT_EQ(h.sender.find("notify", "play_error").size(), 1u) << "mode " << mode;
        EXPECT_EQ(h.fake->opens().size(), static_cast<size_t>(CPlayerController::kMaxFailures))
            << "mode " << mode;
        EXPECT_EQ(h.sender.find("play").at(0).integer("result"), 0);
        // The service still answers.
        h.command(R"({"cmd":"getVolume"})");
        h.drain();
        EXPECT_EQ(h.sender.find("getVolume").size(), 1u);
    }
}

// Entries the engine refuses outright give no event at all; they count as
// failures all the same, so the advance still ends after the cut-off.
TEST(FailureCutOff, RefusedOpensCountToo)
{
    ControllerHarness h;
    h.playlist("l.m3u", {"/m/0.flac", "/m/1.flac"});
    h.start();
    h.command(PlayList("l.m3u"));
    h.fake->completeOpen();
    h.fake->bufferReady();
    h.fake->setAcceptOpen(false);
    h.fake->finishPlaying();
    h.drain();
    EXPECT_EQ(h.sender.find("notify", "play_error").size(), 1u);
    EXPECT_EQ(h.controller->failureCount(), CPlayerController::kMaxFailures);
    EXPECT_EQ(h.fake->count("open "), 1 + CPlayerController::kMaxFailures);
}

// Each entry either fails to open or opens; one that opens and then fails
// without having buffered any audio still counts, so a list of files that
// hold no audio ends at the cut-off instead of looping for ever.
struct CutOffCase {
    const char* name;
    bool audioBeforeLastFailure;
    size_t errors;
};

void PrintTo(const CutOffCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailureCutOff : public ::testing::TestWithParam<CutOffCase> {};

TEST_P(FailureCutOff, SilentBeforeTheCutOffAndCountsFromTheLastAudio)
{
    const CutOffCase& c = GetParam();
    ControllerHarness h;
    h.playlist("l.m3u", {"/m/0.flac", "/m/1.flac"});
    h.start();
    h.command(PlayList("l.m3u"));
    for (int i = 1; i < CPlayerController::kMaxFailures; ++i) {
        h.fake->failOpen();
        EXPECT_EQ(h.controller->failureCount(), i);
    }
    h.fake->completeOpen();
    EXPECT_EQ(h.controller->failureCount(), CPlayerController::kMaxFailures - 1);
    if (c.audioBeforeLastFailure) {
        h.fake->bufferReady(); // audio plays: the count starts afresh
        EXPECT_EQ(h.controller->failureCount(), 0);
    }
    h.fake->emit(-1);
    h.drain();
    EXPECT_EQ(h.sender.find("notify", "play_error").size(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FailureCutOff,
    ::testing::Values(CutOffCase{"OpensAndPlays", true, 0u}, CutOffCase{"OpensWithoutAudio", false, 1u}),
    [](const ::testing::TestParamInfo<CutOffCase>& info) { return std::string(info.param.name); });

// --- the event path never waits for the command mutex ----------------------

TEST(EventPath, EventDuringAStopThatWaitsForTheReadThread)
{
    ControllerHarness h;
    h.start([](FakePlayerEngine& e) { e.setStopRaisesOnReadThread(true); });
    h.command(PlayOne("/m/a.flac"));
    h.fake->completeOpen();
    h.fake->bufferReady();
    // The stop command holds the command mutex while the engine's stop waits
    // for its read thread, which raises an event into the controller.
    h.command(R"({"cmd":"stop"})");
    EXPECT_FALSE(h.fake->stopWaitTimedOut());
    h.drain();
    EXPECT_EQ(h.sender.find("notify", "seek_completed").size(), 1u);
    EXPECT_EQ(h.sender.find("stop").at(0).integer("result"), 0);
}

TEST(EventPath, AStopIsNotUndoneByTheEndOfTheTrack)
{
    ControllerHarness h;
    h.playlist("l.m3u", {"/m/0.flac", "/m/1.flac"});
    h.start();
    h.command(PlayList("l.m3u"));
    h.fake->completeOpen();
    h.fake->bufferReady();
    h.command(R"({"cmd":"stop"})");
    // The render's end report was already on its way when the stop came.
    h.fake->setState(5);
    h.fake->finishPlaying();
    EXPECT_EQ(h.fake->opens().size(), 1u);
}

// Playlist advance running on the engine's read thread while the control
// thread sends commands and status records (run under the thread sanitizer).
TEST(EventPath, AdvanceOnTheReadThreadWhileCommandsRun)
{
    ControllerHarness h;
    h.playlist("l.m3u", {"/m/0.flac", "/m/1.flac", "/m/2.flac"});
    // The first 60 entries play to their end by themselves, the 61st stays
    // open: a free-running chain would flood the queue faster than the
    // control side drains it.
    auto played = std::make_shared<std::atomic<int>>(0);
    h.start([played](FakePlayerEngine& e) {
        e.setOutcome([played](const std::string&) {
            return ++*played <= 60 ? Outcome::PlayToEnd : Outcome::Open;
        });
    });
    h.command(PlayList("l.m3u"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (size_t seen = h.fake->opens().size(); seen < 61 && std::chrono::steady_clock::now() < until;
         seen = h.fake->opens().size()) {
        h.command(R"({"cmd":"getVolume"})");
        h.command(R"({"cmd":"getMetaData"})");
        h.controller->onTimer(0);
        h.drain();
        h.fake->waitOpens(seen + 1, 1000);
    }
    EXPECT_GE(h.fake->opens().size(), 61u);
    h.command(R"({"cmd":"stop"})");
    ASSERT_TRUE(h.fake->waitIdle());
    size_t opens = h.fake->opens().size();
    // At most the entry whose advance had already passed the check opens.
    ASSERT_TRUE(h.fake->waitIdle());
    EXPECT_LE(h.fake->opens().size(), opens + 1);
    h.drain();
    EXPECT_TRUE(h.sender.find("notify", "play_error").empty());
}

} // namespace
