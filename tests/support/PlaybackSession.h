// The real Sonvera binary with the board library's stand-in and one
// registered client on its control connection, for end-to-end playback
// tests:
//
//   PlaybackSession session;
//   ASSERT_TRUE(session.start("e2e", "0"));      // KORVEL_SPEED 0: never blocks
//   ASSERT_EQ(session.play(path, 1500, 3500), 0);
//   session.client.waitForNotify("play_completed", ...);
//   session.record().capture() ...
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ControlClient.h"
#include "KorvelStandIn.h"
#include "ServiceHarness.h"

class PlaybackSession {
public:
    static constexpr int kWaitMs = 30000;

    // Installs the stand-in, starts the service at that playing speed and
    // registers a client of that name. Settings files go in before.
    ::testing::AssertionResult start(const std::string& clientName, const char* speed);
    // Sends "play" (type 1, start and end in ms) and returns its result;
    // -100 without a reply.
    int play(const std::string& file, int startMs = 0, int endMs = -1);
    // What the stand-in recorded.
    KorvelRecord record() const { return KorvelRecord(KorvelOutputDir(service.boardRoot())); }

    ServiceHarness service;
    ControlClient client;

private:
    std::string clientName_;
};
