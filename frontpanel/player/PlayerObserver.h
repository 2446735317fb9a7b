// What the player client reports. Every call comes from the client's TCP
// worker thread; an observer that touches widgets hands the event over to
// the GUI thread. `sourceClient` is the "client-name" of the client whose
// request caused the message ("" when the message names none); it is valid
// only during the call.
#pragma once

class MPlayerObserver {
public:
    // The service acknowledged the registration.
    virtual void OnPlayerInitialized() = 0;
    // "open_music_completed": the file is open; the client's format and
    // track mirrors hold its values.
    virtual void OnPlayBegin(const char* sourceClient) = 0;
    // "play_completed": the track ended.
    virtual void OnPlayCompleted(const char* sourceClient) = 0;
    // "play_error", or this client's own "play" refused (its own name).
    virtual void OnPlayError(const char* sourceClient) = 0;
    // "playing" or "pause".
    virtual void OnPlayStateNotify(const char* sourceClient) = 0;
    // A status record was applied.
    virtual void OnQueryCompleted(const char* sourceClient) = 0;

protected:
    ~MPlayerObserver() = default;
};
