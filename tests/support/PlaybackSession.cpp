#include "PlaybackSession.h"

::testing::AssertionResult PlaybackSession::start(const std::string& clientName, const char* speed) {
    clientName_ = clientName;
    if (!InstallKorvel(service.boardRoot()))
        return ::testing::AssertionFailure() << "the stand-in could not be installed";
    service.setEnv("KORVEL_SPEED", speed);
    if (!service.start()) return ::testing::AssertionFailure() << service.describe();
    if (!client.connect(service.port()) || !client.registerClient(clientName))
        return ::testing::AssertionFailure() << "no registered client\n" << service.describe();
    return ::testing::AssertionSuccess();
}

int PlaybackSession::play(const std::string& file, int startMs, int endMs) {
    Json::Value body(Json::objectValue);
    body["type"] = 1;
    body["file"] = file;
    body["start"] = startMs;
    body["end"] = endMs;
    body["client-name"] = clientName_;
    if (!client.send("play", body)) return -101;
    auto reply = client.waitForCmd("play", kWaitMs);
    return reply ? (*reply)["result"].asInt() : -100;
}
