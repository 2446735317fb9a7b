// A render over ALSA's "default" PCM, with its volume and mute through the
// card's mixer. The service never creates it (the engine drives the FPGA
// board); it is the standard second implementation of the render interface.
//
// Pull mode: the render thread started by start() polls the PCM and asks the
// IAudioCallback for one period at a time. Push mode: the owner's write()
// calls go to the PCM. The public operations come from the render's owner;
// they take mutex_, which the render thread also holds around each period.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "alsa/AlsaPcm.h"
#include "alsa/MixerController.h"
#include "audio/AudioRender.h"

enum AlsaRenderState { AlsaClosed = 0, AlsaOpened = 1, AlsaPrepared = 2, AlsaPlaying = 3, AlsaPaused = 4 };

class CALSA_AudioRender : public CAudioRender {
public:
    // mixer: null for the "default" card's mixer.
    explicit CALSA_AudioRender(IAudioCallback* callback,
                               std::unique_ptr<CMixerController> mixer = nullptr);
    ~CALSA_AudioRender() override;

    // 0; the state when not closed; -1 when the PCM cannot be set up.
    int open(int rate, int bits, int channels) override;
    int openAudioRenderExt(int rate, int bits, int channels, int dsdCode) override;
    int getAudioSessionId() override;
    void close() override;
    // 0, or -1 when the pull-mode thread cannot be started.
    int start() override;
    void pause() override;
    void stop() override;
    void Flush() override;
    uint32_t getBytesWritten() override;
    uint32_t getFramesPlayed() override;
    void resetCounters() override;
    int getVolume() override;
    // Playing: writes length bytes as whole frames and returns length; else 0.
    int write(const uint8_t* data, int length) override;
    void setVolume(int volume) override;
    void getVolumeRange(int& minVolume, int& maxVolume) override;
    bool isMuted() override;
    void setMute(int mute) override;
    int getCaps(int& maxRate, int& minRate, int& channels1, int& channels2, int& bits1,
                int& bits2) override;
    void setPushMode(int pushMode) override { pushMode_ = pushMode; }
    int getPushMode() override { return pushMode_; }

    int getState() const { return state_.load(); }
    unsigned long getPeriodSize() const { return periodSize_; }
    unsigned long getBufferSize() const { return bufferSize_; }

protected:
    virtual void renderThread();
    // ALSA's error code (negative) on failure.
    virtual int set_hwparams(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, snd_pcm_access_t access,
                             int rate, int channels, int bits);
    virtual int set_swparams(snd_pcm_t* pcm, snd_pcm_sw_params_t* params);
    // Writes every frame, recovering from underruns and suspends (mutex_ held).
    virtual int writeWithRecovery(const uint8_t* data, snd_pcm_uframes_t frames);

private:
    // Brings the PCM back after an error event (mutex_ held).
    void recover();
    bool pullPeriod();
    int resumeFromSuspend();
    void clearCounters();
    int frameBytes() const { return channels_ * bits_ / 8; }
    void joinRenderThread();

    std::atomic<int> rate_{44100};
    std::atomic<int> channels_{2};
    std::atomic<int> bits_{16};
    IAudioCallback* callback_;
    std::atomic<int> pushMode_{0};
    std::atomic<int> state_{AlsaClosed};

    std::mutex mutex_; // pcm_, periodBuffer_, the counters and every PCM call
    std::thread thread_;
    unsigned int bufferTime_ = 0;
    snd_pcm_uframes_t bufferSize_ = 0;
    unsigned int periodTime_ = 0;
    snd_pcm_uframes_t periodSize_ = 0;
    std::atomic<uint32_t> bytesWritten_{0};
    std::atomic<uint64_t> framesWritten_{0};
    AlsaPcm pcm_;
    AlsaStdout output_;
    std::atomic<bool> threadRunning_{false};
    bool canResume_ = false;
    bool canPause_ = false;
    int dsdCode_ = 0;
    std::unique_ptr<CMixerController> mixer_;
    std::vector<uint8_t> periodBuffer_;
};
