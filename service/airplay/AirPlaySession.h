// One connected AirPlay sender: its share of the audio output and the
// conversion of its PCM to the output's stereo S32 at 44100 Hz.
//
// Created by the library's audio-initialisation callback and destroyed by
// its audio-end callback; every call on a session comes from the library's
// audio thread of that connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "airplay/Resampler.h"

class CAudioRender;
class IPlayerEngine;

class AirPlaySession {
public:
    // Bytes of converted PCM the session collects before writing them out.
    static constexpr int kPcmBufferSize = 16384;
    // Input frames converted in one step; any block is fed in such pieces,
    // so a block of any size fits the buffer.
    static constexpr int kPieceFrames = 256;

    AirPlaySession() = default;
    ~AirPlaySession();
    AirPlaySession(const AirPlaySession&) = delete;
    AirPlaySession& operator=(const AirPlaySession&) = delete;

    // Takes the output for the sender: stops the engine when it has a source
    // open, locks the render under "airplay", switches it to push mode, opens
    // it at 44100 Hz/32 bits/2 channels and starts it. Without an engine, with
    // an output another owner holds, or a render that does not open, the
    // session has no render (its audio is converted and dropped). Then sets up
    // the conversion from the sender's format. Audio thread.
    void begin(IPlayerEngine* engine, int bits, int channels, int rate);
    // Converts a block of the sender's PCM (length bytes, whole frames) and
    // writes the buffer to the render whenever the next piece would fill it.
    void feed(const uint8_t* block, size_t length);
    // Discards the sender's pending output (render flush).
    void flush();
    // Follows the sender's volume in dB (0 loudest, -144 mute); returns the
    // percent set on the render, or -1 when the session has no render.
    int setVolumeDb(float db);
    // Gives the output back: stops, resets and closes the render, releases the
    // "airplay" lock when this session took it.
    void end();

    bool hasRender() const { return render_ != nullptr; }
    bool holdsOutputLock() const { return holdsLock_; }
    int pendingBytes() const { return fill_; }
    float volumeFactor() const { return volume_; }

    // 0 dB -> 100, -6 -> 50, -20 -> 10, -30 -> 3, -144 -> 0.
    static int VolumePercentForDb(float db);

private:
    void writeOut();

    CAudioRender* render_ = nullptr;     // the shared output; null without one
    CAudioRender* lockedRender_ = nullptr;  // output this session locked
    std::atomic<int> active_{0};
    int fill_ = 0;
    alignas(8) uint8_t pcm_[kPcmBufferSize] = {};
    float volume_ = 1.0f;
    Resampler resampler_;
    bool holdsLock_ = false;
};
