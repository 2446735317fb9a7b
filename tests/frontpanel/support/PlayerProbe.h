// An MPlayerObserver for tests: records every call with the player's
// mirrors as they stood during the call, and lets the test thread wait for
// calls (condition variable, bounded).
#pragma once

#include "SocketPlayer.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct PlayerEvent {
    enum Kind { Initialized, Begin, Completed, Error, StateNotify, Query };
    Kind kind;
    std::string source;
    // The player's mirrors during the call.
    int state = 0;
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
    int duration = 0;
    std::string file;
    std::string title;
};

class PlayerProbe : public MPlayerObserver {
public:
    static constexpr int kTimeoutMs = 20000;

    // Declare the probe before the player it observes, so that the player
    // (and its worker thread) is gone before the probe.
    PlayerProbe() = default;
    // Becomes the player's observer.
    void attach(CSocketPlayer& player);

    int count(PlayerEvent::Kind kind) const;
    std::vector<PlayerEvent> events() const;
    // The last event of this kind (a default one when none came).
    PlayerEvent last(PlayerEvent::Kind kind) const;
    // Waits until `count(kind)` reaches n.
    bool waitCount(PlayerEvent::Kind kind, int n, int timeoutMs = kTimeoutMs) const;
    // Waits until done() holds; re-checked at every event and every 20 ms
    // (some mirrors change without a callback).
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = kTimeoutMs) const;

    void OnPlayerInitialized() override { record(PlayerEvent::Initialized, ""); }
    void OnPlayBegin(const char* s) override { record(PlayerEvent::Begin, s); }
    void OnPlayCompleted(const char* s) override { record(PlayerEvent::Completed, s); }
    void OnPlayError(const char* s) override { record(PlayerEvent::Error, s); }
    void OnPlayStateNotify(const char* s) override { record(PlayerEvent::StateNotify, s); }
    void OnQueryCompleted(const char* s) override { record(PlayerEvent::Query, s); }

private:
    void record(PlayerEvent::Kind kind, const char* source);

    CSocketPlayer* player_ = nullptr;
    mutable std::mutex mutex_; // guards events_
    mutable std::condition_variable changed_;
    std::vector<PlayerEvent> events_;
};
