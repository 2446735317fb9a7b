// The command controller inside the real service with the real engine.
#include <gtest/gtest.h>

#include "ControlClient.h"
#include "ServiceHarness.h"

namespace {

bool IsNotify(const Json::Value& m, const char* msg)
{
    return m.get("cmd", "").asString() == "notify" && m.get("msg", "").asString() == msg;
}

// Every entry of the playlist is missing: the engine reports each failure
// from its read thread, the controller advances, and after the cut-off
// exactly one "play_error" leaves; the service goes on answering.
TEST(ControllerInService, PlaylistOfMissingFilesEndsInOnePlayError)
{
    ServiceHarness service;
    service.board().write("root/zelk/playlist/gone.m3u",
                          "#EXTM3U\n/nope/1.wav\n/nope/2.wav\n/nope/3.wav\n");
    ASSERT_TRUE(service.start()) << service.describe();
    ControlClient client;
    ASSERT_TRUE(client.connect(service.port()));
    ASSERT_TRUE(client.registerClient("e2e"));

    Json::Value play(Json::objectValue);
    play["type"] = 3;
    play["file"] = "/playlist/gone.m3u";
    play["client-name"] = "e2e";
    ASSERT_TRUE(client.send("play", play));
    auto reply = client.waitForCmd("play");
    ASSERT_TRUE(reply) << service.describe();
    EXPECT_EQ((*reply)["result"].asInt(), 0);

    auto error = client.waitForNotify("play_error");
    ASSERT_TRUE(error) << service.describe();
    EXPECT_EQ((*error)["play-type"].asInt(), 3);
    EXPECT_EQ((*error)["playlist"].asString(), "/playlist/gone.m3u");

    ASSERT_TRUE(client.send("getVolume"));
    ASSERT_TRUE(client.waitForCmd("getVolume")) << service.describe();
    // A status record that left after the error: anything the advance still
    // sent would have been queued before it.
    auto statusAfterError = [&client] {
        const auto& seen = client.received();
        size_t i = 0;
        while (i < seen.size() && !IsNotify(seen[i], "play_error"))
            ++i;
        for (++i; i < seen.size(); ++i)
            if (seen[i].get("cmd", "").asString() == "query")
                return true;
        return false;
    };
    for (int i = 0; i < 400 && !statusAfterError(); ++i)
        client.collectFor(50);
    ASSERT_TRUE(statusAfterError()) << service.describe();
    EXPECT_EQ(client.count([](const Json::Value& m) { return IsNotify(m, "play_error"); }), 1u);
    EXPECT_EQ(service.countOutput("play fails too many times,stop play next item"), 1)
        << service.describe();
    EXPECT_EQ(service.stop(), 0) << service.describe();
}

} // namespace
