/*
 * Each observer callback funnels into record(), which snapshots the player and appends an event
 * under mutex_, then wakes waiters. The list is never cleared, so count() and waitCount() cover
 * the probe's whole life; to wait for a new event, take the count first and wait for one more.
 */
#include "PlayerProbe.h"

#include <chrono>

void PlayerProbe::attach(CSocketPlayer& player)
{
    // Set before registering, because record() dereferences player_ as soon as a callback arrives.
    player_ = &player;
    player.SetObserver(this);
}

void PlayerProbe::record(PlayerEvent::Kind kind, const char* source)
{
    // The getters run before mutex_ is taken, so no player call happens under the probe's lock.
    PlayerEvent event;
    event.kind = kind;
    event.source = source != nullptr ? source : "(null)";
    event.state = player_->GetState();
    event.sampleRate = player_->GetSampleRate();
    event.channels = player_->GetChannels();
    event.bits = player_->GetBitsPerSample();
    event.duration = player_->GetDuration();
    event.file = player_->GetCurrentFile();
    event.title = player_->GetTitle();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    changed_.notify_all();
}

int PlayerProbe::count(PlayerEvent::Kind kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const PlayerEvent& e : events_)
        n += e.kind == kind ? 1 : 0;
    return n;
}

std::vector<PlayerEvent> PlayerProbe::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

PlayerEvent PlayerProbe::last(PlayerEvent::Kind kind) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        if (it->kind == kind)
            return *it;
    }
    PlayerEvent none;
    none.kind = kind;
    return none;
}

bool PlayerProbe::waitCount(PlayerEvent::Kind kind, int n, int timeoutMs) const
{
    return waitUntil([&] { return count(kind) >= n; }, timeoutMs);
}

bool PlayerProbe::waitUntil(const std::function<bool()>& done, int timeoutMs) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        // done() ran unlocked because count() and the other readers take this non-recursive mutex
        // themselves. An event landing just before this wait can miss its wake-up; the 20 ms bound
        // covers that.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}
