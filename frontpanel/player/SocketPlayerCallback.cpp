/*
 * Keeps, for each thread, the player whose callback is running; scopes save and restore the
 * previous one, so nested callbacks unwind correctly.
 */
#include "SocketPlayerCallback.h"

namespace {
thread_local const CSocketPlayer* tCallbackPlayer = nullptr;
} // namespace

PlayerCallbackScope::PlayerCallbackScope(const CSocketPlayer* player) : previous_(tCallbackPlayer)
{
    tCallbackPlayer = player;
}

PlayerCallbackScope::~PlayerCallbackScope()
{
    tCallbackPlayer = previous_;
}

bool InPlayerCallback(const CSocketPlayer* player)
{
    return player != nullptr && tCallbackPlayer == player;
}
