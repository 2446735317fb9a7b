// Owners of alsa-lib handles the ALSA render uses.
#pragma once

#include <alsa/asoundlib.h>

// An open PCM; closed when the owner dies.
class AlsaPcm {
public:
    AlsaPcm() = default;
    ~AlsaPcm() { reset(); }
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Opens name for playback (blocking). 0 or ALSA's negative error code.
    int openPlayback(const char* name)
    {
        reset();
        return snd_pcm_open(&pcm_, name, SND_PCM_STREAM_PLAYBACK, 0);
    }
    void reset()
    {
        if (pcm_ != nullptr)
            snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
    snd_pcm_t* get() const { return pcm_; }
    explicit operator bool() const { return pcm_ != nullptr; }

private:
    snd_pcm_t* pcm_ = nullptr;
};

// An ALSA output attached to standard output, for set-up dumps.
class AlsaStdout {
public:
    AlsaStdout() = default;
    ~AlsaStdout()
    {
        if (out_ != nullptr)
            snd_output_close(out_);
    }
    AlsaStdout(const AlsaStdout&) = delete;
    AlsaStdout& operator=(const AlsaStdout&) = delete;

    int attach()
    {
        if (out_ != nullptr)
            return 0;
        return snd_output_stdio_attach(&out_, stdout, 0);
    }
    snd_output_t* get() const { return out_; }

private:
    snd_output_t* out_ = nullptr;
};

// Hardware and software parameter containers.
class AlsaHwParams {
public:
    AlsaHwParams() { snd_pcm_hw_params_malloc(&p_); }
    ~AlsaHwParams()
    {
        if (p_ != nullptr)
            snd_pcm_hw_params_free(p_);
    }
    AlsaHwParams(const AlsaHwParams&) = delete;
    AlsaHwParams& operator=(const AlsaHwParams&) = delete;
    snd_pcm_hw_params_t* get() const { return p_; }

private:
    snd_pcm_hw_params_t* p_ = nullptr;
};

class AlsaSwParams {
public:
    AlsaSwParams() : err_(snd_pcm_sw_params_malloc(&p_)) {}
    ~AlsaSwParams()
    {
        if (p_ != nullptr)
            snd_pcm_sw_params_free(p_);
    }
    AlsaSwParams(const AlsaSwParams&) = delete;
    AlsaSwParams& operator=(const AlsaSwParams&) = delete;
    snd_pcm_sw_params_t* get() const { return p_; }
    int error() const { return err_; }

private:
    snd_pcm_sw_params_t* p_ = nullptr;
    int err_ = 0;
};
