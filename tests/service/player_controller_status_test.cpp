// The status record and the outgoing queue of the command controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ControllerHarness.h"
#include "ControllerMessages.h"

namespace {

using namespace controller_messages;

// --- status record ------------------------------------------------------------

TEST(Status, IdleRecordHasExactlyTheseKeys)
{
    ControllerHarness h;
    h.start();
    h.controller->onTimer(0);
    h.drain();
    auto status = h.sender.find("query");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].broadcast);
    EXPECT_EQ(status[0].fd, 0);
    // The whole body is compared, so an extra key fails the test as surely as a missing one. An
    // idle record thus has no file, title, position or duration. JsonCpp also compares types: a
    // false or 0.0 in place of the integer 0 would not be equal.
    Json::Value expected;
    for (const char* k : {"flag", "isPlaying", "PlayMode", "result", "isMute", "mode", "clock"})
        expected[k] = 0;
    expected["cmd"] = "query";
    expected["source-client"] = "";
    expected["PlayType"] = 1;
    expected["state"] = 1;
    expected["State"] = 1;
    expected["volume"] = 70;
    EXPECT_EQ(status[0].body, expected) << status[0].body.toStyledString();
}

TEST(Status, PlayingPlaylistRecord)
{
    ControllerHarness h;
    h.playlist("l.m3u", {"/m/0.flac", "/m/1.flac"});
    h.start([](FakePlayerEngine& e) {
        e.setPosition(1234.5);
        e.setDuration(60000.0);
        e.setFormat(192000, 2, 24);
    });
    h.command(R"({"cmd":"setPlayMode","value":1})");
    h.command(PlayList("l.m3u?index=1"));
    h.fake->completeOpen();
    h.fake->bufferReady();
    h.drain();
    // Drops the replies and notifications of the setup, so that the search below finds a record
    // built while playing.
    h.sender.clear();
    h.controller->onTimer(0);
    // Waits instead of draining once, because a record that left during the setup would hold this
    // one back for up to 500 ms.
    ASSERT_TRUE(h.waitFor([&] { return !h.sender.find("query").empty(); }));
    const SentMessage s = h.sender.find("query").at(0);
    EXPECT_EQ(s.integer("isPlaying"), 1);
    EXPECT_EQ(s.body["position"].asDouble(), 1234.5);
    EXPECT_EQ(s.body["duration"].asDouble(), 60000.0);
    EXPECT_EQ(s.integer("SampleRate"), 192000);
    EXPECT_EQ(s.integer("BitsPerSample"), 24);
    EXPECT_EQ(s.text("file"), "/m/1.flac");
    // The title is the entry's own path here; with an #EXTINF line, as in
    // PlaylistOpenCompletedCarriesPlaylistKeys, it is the song name.
    EXPECT_EQ(s.text("title"), "/m/1.flac");
    EXPECT_EQ(s.integer("PlayType"), 3);
    EXPECT_EQ(s.integer("PlayMode"), 1);
    EXPECT_EQ(s.integer("mode"), 1);
    EXPECT_EQ(s.integer("state"), 5);
    EXPECT_EQ(s.integer("State"), 5);
    // The reference keeps its query as sent, while the index is also reported as a number of its
    // own.
    EXPECT_EQ(s.text("Playlist"), "/playlist/l.m3u?index=1");
    EXPECT_EQ(s.integer("PlayingIndex"), 1);
    EXPECT_EQ(s.text("source-client"), "app");
}

// State 3 is reported as playing. The title is left empty and the artist set, so one record shows
// both the replacement for an empty title and a text passed through unchanged.
class FixedAirplay : public IAirplayStatus {
public:
    int state = 3;
    std::string title, artist = "Singer", album;
    int getState() override { return state; }
    void getMetadataTexts(std::string& t, std::string& a, std::string& al) override
    {
        t = title;
        a = artist;
        al = album;
    }
};

TEST(Status, AirplayFormWhileAirplayOwnsTheOutput)
{
    struct Case {
        IAirplayStatus* airplay;
        int isPlaying;
        int state;
    };
    // Both objects are declared outside the loop because the controller is given plain pointers;
    // this way they outlive each harness.
    FixedAirplay streaming;
    CInactiveAirplay inactive;
    // A service that is inactive and no service at all must give the same record: not playing,
    // state 6. The owner name alone selects the airplay form, so PlayType is 4 in all three cases.
    for (Case c : {Case{&streaming, 1, 5}, Case{&inactive, 0, 6}, Case{nullptr, 0, 6}}) {
        ControllerHarness h;
        h.start();
        h.controller->setAirplayService(c.airplay);
        h.fake->setOwner("airplay");
        h.controller->onTimer(0);
        h.drain();
        const SentMessage s = h.sender.find("query").at(0);
        EXPECT_EQ(s.integer("isPlaying"), c.isPlaying);
        EXPECT_EQ(s.integer("state"), c.state);
        EXPECT_EQ(s.integer("State"), c.state);
        EXPECT_EQ(s.integer("PlayType"), 4);
        // The ordinary record carries "result" even when idle, so its absence tells the two forms
        // apart.
        EXPECT_FALSE(s.has("result"));
        EXPECT_FALSE(s.has("Playlist"));
        if (c.isPlaying) {
            EXPECT_EQ(s.text("file"), "airplay");
            EXPECT_EQ(s.integer("SampleRate"), 44100);
            EXPECT_EQ(s.integer("Channels"), 2);
            EXPECT_EQ(s.integer("BitsPerSample"), 32);
            EXPECT_EQ(s.text("title"), "airplay");
            EXPECT_EQ(s.text("artist"), "Singer");
            EXPECT_EQ(s.text("albumArtUrl"), "");
            EXPECT_EQ(s.body["position"].asDouble(), 0.0);
        } else {
            EXPECT_FALSE(s.has("file"));
            EXPECT_FALSE(s.has("position"));
        }
    }
}

TEST(Status, AirplayMetadataNotification)
{
    ControllerHarness h;
    h.start();
    h.controller->onAirplayMetadata();
    h.drain();
    auto n = h.sender.find("notify");
    ASSERT_EQ(n.size(), 1u);
    // The set has no "msg", so a client must recognise this notification by its play-type or file.
    EXPECT_EQ(Keys(n[0].body), (std::set<std::string>{"cmd", "play-type", "file", "source-client",
                                                        "flag", "state", "isPlaying"}));
    EXPECT_EQ(n[0].integer("play-type"), 4);
    EXPECT_EQ(n[0].text("file"), "airplay");
}

TEST(Status, RecordsLeaveAtLeast500MsApart)
{
    ControllerHarness h;
    h.start();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Four records need three gaps, so the loop runs for at least 1.5 seconds. The limit of 20
    // seconds only ends a run in which records stop coming.
    while (h.sender.find("query").size() < 4 && std::chrono::steady_clock::now() < until) {
        h.controller->onTimer(0); // far more often than the server would
        h.controller->onIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto status = h.sender.find("query");
    ASSERT_GE(status.size(), 4u);
    for (size_t i = 1; i < status.size(); ++i)
        EXPECT_GE(status[i].at - status[i - 1].at, std::chrono::milliseconds(500)) << i;
}

// The control loop sleeps until a held-back status record may leave: the
// time it is told must be neither too early (a wasted pass) nor late. What
// can only hold while the spacing has not run out is checked only then (a
// loaded machine may take longer than that between two calls).
TEST(Status, AHeldBackRecordTellsTheLoopWhenItFallsDue)
{
    using Clock = std::chrono::steady_clock;
    const auto spacing = std::chrono::milliseconds(500);
    ControllerHarness h;
    h.start();
    h.drain();
    EXPECT_EQ(h.controller->idleWorkDueMs(), -1) << "nothing wanted yet";
    h.controller->onTimer(0);
    h.drain();
    ASSERT_EQ(h.sender.find("query").size(), 1u);
    const auto sentAt = h.sender.find("query")[0].at;
    EXPECT_EQ(h.controller->idleWorkDueMs(), -1) << "sent: nothing held back";

    h.controller->onTimer(0);  // wanted again at once: held back by the spacing
    const int due = h.controller->idleWorkDueMs();
    EXPECT_LE(due, 500);
    // The clock is read after the call: if the spacing has not run out now, it had not run out
    // during the call either, so a due time of 0 would have been wrong. The same order guards the
    // check on onIdle below.
    if (Clock::now() - sentAt < spacing) {
        EXPECT_GT(due, 0);
    }
    const int early = h.controller->onIdle();
    if (Clock::now() - sentAt < spacing) {
        EXPECT_EQ(early, -1) << "not before its time";
    }
    // On a slow machine the record may already have left in the call above. The wait is then
    // skipped, and the checks after this block hold on both paths.
    if (early == -1) {
        // sleep_for never sleeps less than asked, so a due time told too short shows up as a value
        // above 0 in the next check. The max covers -1, which means that nothing is held back.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(due, 0)));
        EXPECT_EQ(h.controller->idleWorkDueMs(), 0) << "its time has come";
        EXPECT_EQ(h.controller->onIdle(), 0);
    }
    EXPECT_EQ(h.sender.find("query").size(), 2u);
    EXPECT_GE(h.sender.find("query")[1].at - sentAt, spacing);
    EXPECT_EQ(h.controller->idleWorkDueMs(), -1);
}

TEST(Queue, AtMostOneStatusRecordWaits)
{
    ControllerHarness h;
    h.start();
    h.controller->onTimer(0);
    EXPECT_EQ(h.controller->queuedMessages(), 1u);
    // Nothing is drained in this loop, so each further status record meets the one still waiting
    // from before it.
    for (int i = 0; i < 50; ++i) {
        h.command(R"({"cmd":"isMute"})");
        h.controller->onTimer(0);
        // A record posted directly must merge just like one asked for by the timer. The queue
        // takes over the object, so the test does not delete it.
        CControlCommand* status = new CControlCommand(0);
        status->SetCmd("query");
        h.controller->postMessage(status);
    }
    // 50 replies and one record. Without merging there would be 1 + 50 * 3 = 151 messages.
    EXPECT_EQ(h.controller->queuedMessages(), 51u);
    h.drain();
    EXPECT_EQ(h.sender.find("query").size(), 1u);
    EXPECT_EQ(h.sender.find("isMute").size(), 50u);
}

TEST(Queue, OneMessagePerPassInOrderAndRepliesToTheirSocket)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"isMute"})", 11);
    h.command(R"({"cmd":"getVolume"})", 12);
    // Returns 0 when a message was sent and -1 when there was none, so two queued replies take two
    // passes and the third finds nothing.
    EXPECT_EQ(h.controller->onIdle(), 0);
    auto sent = h.sender.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, "isMute");
    EXPECT_EQ(sent[0].fd, 11);
    EXPECT_FALSE(sent[0].broadcast);
    EXPECT_EQ(h.controller->onIdle(), 0);
    EXPECT_EQ(h.sender.sent().at(1).fd, 12);
    EXPECT_EQ(h.controller->onIdle(), -1);
}

TEST(Queue, RepliesToAClosedClientAreDropped)
{
    ControllerHarness h;
    h.start();
    h.command(R"({"cmd":"isMute"})", 11);
    // "stop" queues two messages, a reply to socket 12 and a broadcast notification. Closing 12
    // must remove the reply, and that of the next command, but keep the broadcast and the reply to
    // 11.
    h.command(R"({"cmd":"stop"})", 12);
    h.command(R"({"cmd":"isMute"})", 12);
    h.controller->onClientClosed(12);
    h.drain();
    EXPECT_EQ(Msgs(h.sender.sent()), (std::vector<std::string>{"stop"})) << "broadcasts stay";
    std::vector<int> replyFds;
    for (const SentMessage& m : h.sender.sent())
        if (!m.broadcast)
            replyFds.push_back(m.fd);
    EXPECT_EQ(replyFds, (std::vector<int>{11}));
}

TEST(Queue, BoundedWhenNothingDrainsIt)
{
    ControllerHarness h;
    h.start();
    // Each command queues one reply and nothing sends them, so the queue must stop growing at the
    // limit. Which messages are given up is not checked here.
    for (size_t i = 0; i < CPlayerController::kMaxQueued + 100; ++i)
        h.command(R"({"cmd":"isMute"})");
    EXPECT_EQ(h.controller->queuedMessages(), CPlayerController::kMaxQueued);
}

TEST(Queue, MessagesLeftAtShutdownAreFreed)
{
    ControllerHarness h;
    h.start();
    // Leaves a reply, a notification and a status record in the queue. Queued messages are heap
    // objects that are normally handed on by onIdle, which is not called here, so the shutdown has
    // to free them.
    h.command(R"({"cmd":"stop"})");
    h.controller->onTimer(0);
    h.controller->release();
    h.controller.reset(); // the sanitizer build reports a leak otherwise
}

} // namespace
