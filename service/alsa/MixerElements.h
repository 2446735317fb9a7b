// The simple mixer elements of a sound card, as the mixer controller sees
// them. The ALSA implementation drives the "default" card; tests use a double.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct MixerElementInfo {
    std::string name;
    bool hasPlaybackVolume = false;
    long minVolume = 0;
    long maxVolume = 0;
};

enum class MixerChannel { FrontLeft = 0, FrontRight = 1 };

class MixerElements {
public:
    virtual ~MixerElements() = default;

    // Opens the mixer and loads its elements; called by CMixerController::open
    // on the caller's thread. 0, or -1 after printing why (nothing stays open).
    virtual int open() = 0;
    // Releases the mixer; harmless when not open.
    virtual void close() = 0;
    // The active simple elements, in the mixer's order (empty when not open).
    virtual std::vector<MixerElementInfo> elements() = 0;
    // Per-element access by index into elements(). Each returns 0 or a
    // negative ALSA error code.
    virtual int setPlaybackVolume(int element, MixerChannel channel, long value) = 0;
    virtual int getPlaybackVolume(int element, MixerChannel channel, long& value) = 0;
    // on true: the output sounds (unmuted).
    virtual int setPlaybackSwitch(int element, bool on) = 0;
    virtual int getPlaybackSwitch(int element, bool& on) = 0;
};

// The "default" card's mixer through alsa-lib.
std::unique_ptr<MixerElements> MakeAlsaMixerElements();
