// What a render pulls its audio from.
//
// The playback engine implements this interface and hands itself to the
// render it creates; the render's own thread then calls it. Every call comes
// from that render thread. onReadData runs while the render holds its own
// lock, so an implementation must not wait for anything that a caller of the
// render's operations (start, pause, stop, Flush, close, write) may hold.
#pragma once

#include <cstdint>

class IAudioCallback {
public:
    virtual ~IAudioCallback() = default;

    // Fills buffer with up to length bytes of audio in the render's open
    // format. Returns the number of bytes delivered, 0 when none are
    // available now (the render asks again a little later), or -1 at the end
    // of the stream (the render plays out what it has and then calls
    // onPlayCompleted).
    virtual int onReadData(uint8_t* buffer, int length) = 0;

    // Everything up to the end of the stream has been played.
    virtual void onPlayCompleted() = 0;

    // The render failed with the given code.
    virtual void onError(int code) = 0;

    // The render reports an event (a render-specific value).
    virtual void onEvent(int value) = 0;
};
