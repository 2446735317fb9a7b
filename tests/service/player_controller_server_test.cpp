// The command controller behind the real control server, with real
// clients on loopback (the engine is the recording fake).
#include <gtest/gtest.h>

#include "ControlClient.h"
#include "ControllerHarness.h"
#include "control/RemoteControl.h"

namespace {

Json::Value Body(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    Json::Value v(Json::objectValue);
    for (const auto& m : members)
        v[m.first] = m.second;
    return v;
}

TEST(ControllerThroughServer, RepliesNotificationsAndStatusReachTheRightClients)
{
    ControllerHarness h;
    h.start([](FakePlayerEngine& e) { e.setDuration(3000.0); });
    CRemoteControl server;
    h.controller->setSender(&server);
    server.setDelegate(h.controller.get());
    ASSERT_EQ(server.start(0), 0);
    ASSERT_GT(server.port(), 0);

    ControlClient a, b;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_TRUE(b.connect(server.port()));
    ASSERT_TRUE(a.registerClient("a"));
    ASSERT_TRUE(b.registerClient("b"));

    ASSERT_TRUE(a.send("play", Body({{"type", 1}, {"file", "/m/a.flac"}, {"start", 0}, {"end", -1},
                                     {"title", "Song"}, {"client-name", "a"}})));
    auto reply = a.waitForCmd("play");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"].asInt(), 0);
    EXPECT_EQ(h.fake->opens().at(0).url, "/m/a.flac");

    // The engine reports from its own thread.
    std::thread engineThread([&] {
        h.fake->completeOpen();
        h.fake->bufferReady();
    });
    engineThread.join();
    for (ControlClient* c : {&a, &b}) {
        auto opened = c->waitForNotify("open_music_completed");
        ASSERT_TRUE(opened);
        EXPECT_EQ((*opened)["title"].asString(), "Song");
        EXPECT_EQ((*opened)["source-client"].asString(), "a");
        ASSERT_TRUE(c->waitForNotify("playing"));
    }

    // "volume_change" skips the requester; anything sent to a before its
    // reply would have arrived before it.
    ASSERT_TRUE(a.send("setVolume", Body({{"value", 30}})));
    auto volume = a.waitForCmd("setVolume");
    ASSERT_TRUE(volume);
    EXPECT_EQ((*volume)["volume"].asInt(), 30);
    auto changed = b.waitForNotify("volume_change");
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["flag"].asInt(), 1);
    EXPECT_EQ(a.count([](const Json::Value& m) { return m.get("msg", "").asString() == "volume_change"; }),
              0u);

    // Status records reach registered clients; records built before the
    // volume change may still be waiting in b's inbox, so look for a later one.
    auto status = b.waitFor([](const Json::Value& m) {
        return m.get("cmd", "").asString() == "query" && m.get("volume", 0).asInt() == 30;
    });
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["isPlaying"].asInt(), 1);
    EXPECT_EQ((*status)["state"].asInt(), 5);
    EXPECT_DOUBLE_EQ((*status)["duration"].asDouble(), 3000.0);

    // A client that never registered gets its replies only.
    ControlClient c;
    ASSERT_TRUE(c.connect(server.port()));
    ASSERT_TRUE(c.send("getVolume"));
    auto got = c.waitForCmd("getVolume");
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)["value"].asInt(), 30);
    ASSERT_TRUE(b.waitFor([](const Json::Value& m) { return m.get("cmd", "").asString() == "query"; }));
    c.collectFor(100);
    EXPECT_EQ(c.count([](const Json::Value& m) { return m.get("cmd", "").asString() == "query"; }), 0u);

    server.stop();
}

} // namespace
