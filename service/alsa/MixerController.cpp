/*
 * Drives volume and mute through one element of the mixer's list, remembered by its position in
 * that list. Opening picks the element and fills the table from volume index to raw value; setting
 * a volume reads that table forwards, and getting one searches it backwards. Until an open has
 * found a usable element, and again after a close, the volume and mute operations touch no
 * element.
 */
#include "alsa/MixerController.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdio>

CMixerController::CMixerController(std::unique_ptr<MixerElements> elements)
    : elements_(elements ? std::move(elements) : MakeAlsaMixerElements())
{
}

CMixerController::~CMixerController()
{
    close();
}

int CMixerController::open()
{
    // Cleared first, so that a failed open or a card without a matching element leaves no stale
    // position behind.
    pcm_ = master_ = -1;
    if (elements_->open() != 0)
        return -1;
    std::vector<MixerElementInfo> list = elements_->elements();
    for (size_t i = 0; i < list.size(); ++i) {
        const MixerElementInfo& e = list[i];
        printf("mixer element name:%s\r\n", e.name.c_str());
        // Skipped elements still count in i, so a stored position stays valid for the element
        // calls. When several names match, the last one wins.
        if (!e.hasPlaybackVolume)
            continue;
        if (e.name == "PCM" || e.name == "Playback") {
            pcm_ = static_cast<int>(i);
            printf("find PCM or Playback element  ok\r\n");
        } else if (e.name == "Master") {
            master_ = static_cast<int>(i);
            printf("find Master element ok\r\n");
        }
    }
    // The range of the element the operations use.
    if (chosen() >= 0) {
        minVolume_ = list[chosen()].minVolume;
        maxVolume_ = list[chosen()].maxVolume;
    }
    if (!tableBuilt_ && chosen() >= 0)
        buildTable(minVolume_, maxVolume_);
    printf("open mixer and find master element ok\r\n");
    return 0;
}

void CMixerController::close()
{
    elements_->close();
    pcm_ = master_ = -1;
}

// Whole steps of (max - min) / 100 from the bottom of the range (a range of
// 0..255 steps by 2). The bottom is added so that a range that does not
// start at 0 still maps index 0 to its lowest value.
void CMixerController::buildTable(long minVolume, long maxVolume)
{
    // For a range of 0..255, index 50 gives raw 100 and index 99 gives raw 198.
    long step = (maxVolume - minVolume) / 100;
    for (int i = 0; i < kMixerVolumeSteps; ++i)
        table_[i] = std::min(minVolume + i * step, maxVolume);
    tableBuilt_ = true;
}

long CMixerController::tableEntry(int i) const
{
    if (!tableBuilt_ || i < 0 || i >= kMixerVolumeSteps)
        return -1;
    return table_[i];
}

void CMixerController::setVolume(int volume)
{
    int element = chosen();
    if (element < 0)
        return;
    int index = std::clamp(volume, 0, kMixerVolumeSteps - 1);
    long value = table_[index];
    elements_->setPlaybackVolume(element, MixerChannel::FrontLeft, value);
    elements_->setPlaybackVolume(element, MixerChannel::FrontRight, value);
    if (value > 0 && isMuted())
        setMute(0);
}

int CMixerController::getVolume()
{
    int element = chosen();
    if (element < 0)
        return 0;
    long value = 0;
    for (MixerChannel channel : {MixerChannel::FrontLeft, MixerChannel::FrontRight}) {
        // Both channels read into the same variable, so the right channel's reading is the one
        // looked up below.
        int err = elements_->getPlaybackVolume(element, channel, value);
        if (err < 0)
            printf("get playback volume :%s\r\n", snd_strerror(err));
    }
    // Only an exact match counts, and the lowest index wins: with steps of 2 from 0, raw 100 gives
    // 50.
    for (int i = 0; i < kMixerVolumeSteps; ++i)
        if (table_[i] == value)
            return i;
    return 0;
}

void CMixerController::setMute(int flag)
{
    printf("set mute :%d\r\n", flag);
    int element = chosen();
    if (element < 0)
        return;
    elements_->setPlaybackSwitch(element, flag == 0);
    // With a PCM element chosen, Master is switched as well, so an unmute does not leave the sound
    // blocked by a Master that is still off.
    if (master_ >= 0 && master_ != element)
        elements_->setPlaybackSwitch(master_, flag == 0);
}

bool CMixerController::isMuted()
{
    int element = chosen();
    if (element < 0)
        return false;
    bool on = true;
    // A failed read counts as not muted, so setVolume then leaves the switches alone.
    if (elements_->getPlaybackSwitch(element, on) < 0)
        return false;
    return !on;
}
