// Volume and mute of the ALSA output through the card's mixer.
//
// The controller picks the "PCM" (or "Playback") element, falling back to
// "Master", and maps the 0..99 volume index onto the element's raw range
// through a table built on the first successful open. Calls come from the
// owner of the ALSA render (one thread at a time); none of them blocks long.
#pragma once

#include <memory>

#include "alsa/MixerElements.h"

constexpr int kMixerVolumeSteps = 100;

class CMixerController {
public:
    // Without elements the controller uses the "default" card's mixer.
    explicit CMixerController(std::unique_ptr<MixerElements> elements = nullptr);
    ~CMixerController();
    CMixerController(const CMixerController&) = delete;
    CMixerController& operator=(const CMixerController&) = delete;

    // 0, or -1 when the mixer cannot be opened (printed; nothing stays open).
    int open();
    void close();

    // Volume index 0..99 (clamped); unmutes when the raw value is above 0.
    void setVolume(int volume);
    // Index of the table entry equal to the element's value, 0 when none is.
    int getVolume();
    // Non-zero mutes.
    void setMute(int flag);
    bool isMuted();

    // For inspection: raw table entry i (0..99), -1 outside.
    long tableEntry(int i) const;
    bool hasPcmElement() const { return pcm_ >= 0; }
    bool hasMasterElement() const { return master_ >= 0; }

private:
    // The element the operations use (PCM, else Master), -1 for none.
    int chosen() const { return pcm_ >= 0 ? pcm_ : master_; }
    void buildTable(long minVolume, long maxVolume);

    std::unique_ptr<MixerElements> elements_;
    int pcm_ = -1;
    int master_ = -1;
    long maxVolume_ = 0;
    long minVolume_ = 0;
    bool tableBuilt_ = false;
    long table_[kMixerVolumeSteps] = {};
};
