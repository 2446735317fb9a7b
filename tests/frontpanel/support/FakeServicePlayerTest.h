// Fixture of the player client's tests against the scripted service: a
// client connected and registered as "device_app", with helpers that send
// status records and notifications and wait until the client applied them.
#pragma once

#include <gtest/gtest.h>

#include "FakeControlService.h"
#include "PlayerProbe.h"
#include "ZelkPlayer.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace playertest {

inline constexpr char kName[] = "device_app";

inline Json::Value body(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    Json::Value v(Json::objectValue);
    for (const auto& [key, value] : members)
        v[key] = value;
    return v;
}

class FakeServicePlayerTest : public ::testing::Test {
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

} // namespace playertest
