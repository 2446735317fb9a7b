#include "alsa/MixerElements.h"

#include <alsa/asoundlib.h>

#include <cstdio>

namespace {

constexpr const char* kCard = "default";

int OnElementEvent(snd_mixer_elem_t* elem, unsigned int mask)
{
    const char* name = snd_mixer_selem_get_name(elem);
    int index = static_cast<int>(snd_mixer_selem_get_index(elem));
    if (mask == SND_CTL_EVENT_MASK_REMOVE) {
        printf("event remove: '%s',%i\n", name, index);
        return 0;
    }
    if (mask & SND_CTL_EVENT_MASK_INFO)
        printf("event info: '%s',%i\n", name, index);
    if (mask & SND_CTL_EVENT_MASK_VALUE)
        printf("event value: '%s',%i\n", name, index);
    return 0;
}

int OnMixerEvent(snd_mixer_t*, unsigned int mask, snd_mixer_elem_t* elem)
{
    if (mask & SND_CTL_EVENT_MASK_ADD)
        snd_mixer_elem_set_callback(elem, OnElementEvent);
    return 0;
}

snd_mixer_selem_channel_id_t ToAlsa(MixerChannel channel)
{
    return channel == MixerChannel::FrontLeft ? SND_MIXER_SCHN_FRONT_LEFT
                                              : SND_MIXER_SCHN_FRONT_RIGHT;
}

class AlsaMixerElements final : public MixerElements {
public:
    ~AlsaMixerElements() override { close(); }

    int open() override
    {
        close();
        snd_mixer_t* mixer = nullptr;
        int err = snd_mixer_open(&mixer, 0);
        if (err < 0) {
            printf("snd_mixer_open fails:%s\r\n", snd_strerror(err));
            return -1;
        }
        if ((err = snd_mixer_attach(mixer, kCard)) < 0) {
            printf("snd_mixer_attach fails:%s\r\n", snd_strerror(err));
            snd_mixer_close(mixer);
            return -1;
        }
        if ((err = snd_mixer_selem_register(mixer, nullptr, nullptr)) < 0) {
            printf("snd_mixer_selem_register fails:%s\r\n", snd_strerror(err));
            snd_mixer_close(mixer);
            return -1;
        }
        snd_mixer_set_callback(mixer, OnMixerEvent);
        if ((err = snd_mixer_load(mixer)) < 0) {
            printf("snd_mixer_load fails:%s\r\n", snd_strerror(err));
            snd_mixer_close(mixer);
            return -1;
        }
        mixer_ = mixer;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e))
            if (snd_mixer_selem_is_active(e))
                elements_.push_back(e);
        return 0;
    }

    void close() override
    {
        if (mixer_ == nullptr)
            return;
        snd_mixer_detach(mixer_, kCard);
        snd_mixer_close(mixer_);
        mixer_ = nullptr;
        elements_.clear();
    }

    std::vector<MixerElementInfo> elements() override
    {
        std::vector<MixerElementInfo> out;
        for (snd_mixer_elem_t* e : elements_) {
            MixerElementInfo info;
            info.name = snd_mixer_selem_get_name(e);
            info.hasPlaybackVolume = snd_mixer_selem_has_playback_volume(e) != 0;
            if (info.hasPlaybackVolume)
                snd_mixer_selem_get_playback_volume_range(e, &info.minVolume, &info.maxVolume);
            out.push_back(info);
        }
        return out;
    }

    int setPlaybackVolume(int element, MixerChannel channel, long value) override
    {
        snd_mixer_elem_t* e = at(element);
        return e ? snd_mixer_selem_set_playback_volume(e, ToAlsa(channel), value) : -ENODEV;
    }

    int getPlaybackVolume(int element, MixerChannel channel, long& value) override
    {
        snd_mixer_elem_t* e = at(element);
        return e ? snd_mixer_selem_get_playback_volume(e, ToAlsa(channel), &value) : -ENODEV;
    }

    int setPlaybackSwitch(int element, bool on) override
    {
        snd_mixer_elem_t* e = at(element);
        return e ? snd_mixer_selem_set_playback_switch_all(e, on ? 1 : 0) : -ENODEV;
    }

    int getPlaybackSwitch(int element, bool& on) override
    {
        snd_mixer_elem_t* e = at(element);
        if (e == nullptr)
            return -ENODEV;
        int value = 1;
        int err = snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &value);
        on = value != 0;
        return err;
    }

private:
    snd_mixer_elem_t* at(int element)
    {
        if (element < 0 || element >= static_cast<int>(elements_.size()))
            return nullptr;
        return elements_[element];
    }

    snd_mixer_t* mixer_ = nullptr;
    std::vector<snd_mixer_elem_t*> elements_;
};

} // namespace

std::unique_ptr<MixerElements> MakeAlsaMixerElements()
{
    return std::make_unique<AlsaMixerElements>();
}
