// The player client's view of the playback service: connection progress
// while it connects and registers, then the play state as the service
// reports it.
#pragma once

enum PlayerState : int {
    kPlayerDisconnected = -2, // a connect or register failed, or the connection ended
    kPlayerServiceError = -1, // the service reports its error state
    kPlayerNew = 0,           // never connected
    kPlayerConnecting = 1,    // connection started, not registered
    kPlayerRegistering = 2,   // "register" sent, reply awaited
    kPlayerIdle = 3,          // registered and idle
    kPlayerPlaySent = 4,      // "play" sent
    kPlayerOpening = 5,       // the service is opening the file
    kPlayerPlaying = 6,
    kPlayerPaused = 7,
    kPlayerSeeking = 8,
    kPlayerStopped = 9,       // the "stop" reply arrived
};

// The client state for the engine state of a status record ("State"); an
// engine state that says nothing new (6, stopping) gives `current`.
int PlayerStateFromService(int serviceState, int current);
