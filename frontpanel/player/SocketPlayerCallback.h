// Marks the TCP worker's calls into a player client, so that operations
// which join that worker can refuse to run from inside one.
#pragma once

class CSocketPlayer;

class PlayerCallbackScope {
public:
    explicit PlayerCallbackScope(const CSocketPlayer* player);
    ~PlayerCallbackScope();
    PlayerCallbackScope(const PlayerCallbackScope&) = delete;
    PlayerCallbackScope& operator=(const PlayerCallbackScope&) = delete;

private:
    const CSocketPlayer* previous_;
};

// True while the calling thread is inside a callback of this player.
bool InPlayerCallback(const CSocketPlayer* player);
