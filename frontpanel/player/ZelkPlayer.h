// The player client as the now-playing screen creates it.
#pragma once

#include "SocketPlayer.h"

class CZelkPlayer : public CSocketPlayer {
public:
    CZelkPlayer() = default;
    ~CZelkPlayer() override = default;
};
