#include "alsa/AlsaAudioRender.h"

#include "Common.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kDevice = "default";
constexpr unsigned int kBufferTimeUs = 900000;
constexpr unsigned int kPeriodTimeUs = 300000;

void PauseMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

snd_pcm_format_t FormatForBits(int bits)
{
    if (bits == 8)
        return SND_PCM_FORMAT_U8;
    if (bits == 32)
        return SND_PCM_FORMAT_S32_LE;
    return SND_PCM_FORMAT_S16_LE;
}

} // namespace

CALSA_AudioRender::CALSA_AudioRender(IAudioCallback* callback, std::unique_ptr<CMixerController> mixer)
    : callback_(callback), mixer_(mixer ? std::move(mixer) : std::make_unique<CMixerController>())
{
    printf("use alsa audio render\r\n");
}

CALSA_AudioRender::~CALSA_AudioRender()
{
    close();
    mixer_->close();
}

int CALSA_AudioRender::open(int rate, int bits, int channels)
{
    printf("open audio render ...\r\n");
    if (state_ != AlsaClosed) {
        printf("audio render state error\r\n");
        return state_;
    }
    ScopedLock lock(mutex_);
    int err = output_.attach();
    if (err < 0) {
        printf("Output failed: %s\n", snd_strerror(err));
        return -1;
    }
    if ((err = pcm_.openPlayback(kDevice)) < 0) {
        printf("open playback device error\r\n");
        return -1;
    }
    state_ = AlsaOpened;
    auto fail = [this] {
        pcm_.reset();
        state_ = AlsaClosed;
        return -1;
    };

    AlsaHwParams hw;
    if (hw.get() == nullptr) {
        printf("malloc hw params fails\r\n");
        return fail();
    }
    if ((err = set_hwparams(pcm_.get(), hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED, rate, channels, bits)) < 0) {
        printf("call set_hwparams fails:%s\r\n", snd_strerror(err));
        return fail();
    }
    canPause_ = snd_pcm_hw_params_can_pause(hw.get()) != 0;
    canResume_ = snd_pcm_hw_params_can_resume(hw.get()) != 0;

    AlsaSwParams sw;
    if (sw.error() < 0) {
        printf("cannot alloc sw params:%s\r\n", snd_strerror(sw.error()));
        return fail();
    }
    if ((err = set_swparams(pcm_.get(), sw.get())) < 0) {
        printf("call set_swparams:%s\r\n", snd_strerror(err));
        return fail();
    }
    snd_pcm_dump(pcm_.get(), output_.get());
    if ((err = snd_pcm_prepare(pcm_.get())) < 0) {
        printf("prepare for playback fails:%s\r\n", snd_strerror(err));
        return fail();
    }
    // Volume control is a convenience: playback goes on without a mixer.
    (void)mixer_->open();

    rate_ = rate;
    channels_ = channels;
    bits_ = bits;
    clearCounters();
    size_t periodBytes = periodSize_ * channels * bits / 8;
    periodBuffer_.assign(periodBytes + 1024, 0);
    state_ = AlsaPrepared;
    return 0;
}

int CALSA_AudioRender::openAudioRenderExt(int rate, int bits, int channels, int dsdCode)
{
    dsdCode_ = dsdCode;
    return open(rate, bits, channels);
}

int CALSA_AudioRender::getAudioSessionId()
{
    printf("not implementation getAudioSessionId() function\r\n");
    return 0;
}

void CALSA_AudioRender::joinRenderThread()
{
    threadRunning_ = false;
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach(); // closed from the callback's end-of-stream report
    else
        thread_.join();
}

void CALSA_AudioRender::close()
{
    printf("close audio render \r\n");
    if (state_ == AlsaClosed) {
        printf("audio render state closed\r\n");
        return;
    }
    joinRenderThread();
    ScopedLock lock(mutex_);
    pcm_.reset();
    periodBuffer_.clear();
    periodBuffer_.shrink_to_fit();
    state_ = AlsaClosed;
    printf("close audio render ok\r\n");
}

int CALSA_AudioRender::start()
{
    {
        ScopedLock lock(mutex_);
        if (!pcm_)
            printf("call alsa audio render play files\r\n");
        if (state_ == AlsaPrepared && pcm_) {
            printf("state to playing ...\r\n");
            clearCounters();
            snd_pcm_start(pcm_.get()); // an empty buffer underruns; the writes recover
            state_ = AlsaPlaying;
        } else if (state_ == AlsaPaused) {
            PauseMs(2);
            state_ = AlsaPlaying;
        }
    }
    if (pushMode_ == 0 && !threadRunning_ && state_ == AlsaPlaying) {
        printf("create audio render thread ...\r\n");
        if (thread_.joinable())
            thread_.join(); // a thread that ended at the end of a stream
        threadRunning_ = true;
        try {
            thread_ = std::thread([this] { renderThread(); });
        } catch (...) {
            threadRunning_ = false;
            printf("create audio render thread fails\r\n");
            return -1;
        }
    }
    return 0;
}

void CALSA_AudioRender::pause()
{
    if (state_ == AlsaPlaying) {
        printf("warning:not support pause \r\n");
        state_ = AlsaPaused;
    }
}

void CALSA_AudioRender::stop()
{
    ScopedLock lock(mutex_);
    if (state_ == AlsaPlaying && pcm_ && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING) {
        snd_pcm_drop(pcm_.get());
        state_ = AlsaOpened;
    }
}

void CALSA_AudioRender::Flush()
{
    ScopedLock lock(mutex_);
    if (!pcm_) {
        printf("audio render flush\r\n");
        return;
    }
    if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING) {
        printf("audio render flush\r\n");
        clearCounters();
    }
}

void CALSA_AudioRender::clearCounters()
{
    bytesWritten_ = 0;
    framesWritten_ = 0;
}

uint32_t CALSA_AudioRender::getBytesWritten()
{
    return bytesWritten_;
}

// Frames handed to the PCM minus those still queued in front of the DAC.
uint32_t CALSA_AudioRender::getFramesPlayed()
{
    ScopedLock lock(mutex_);
    if ((state_ != AlsaPlaying && state_ != AlsaPaused) || !pcm_)
        return 0;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_.get(), &delay) < 0 || delay < 0)
        delay = 0;
    uint64_t written = framesWritten_;
    return static_cast<uint32_t>(written > static_cast<uint64_t>(delay) ? written - delay : 0);
}

void CALSA_AudioRender::resetCounters()
{
    printf("not implementation \r\n");
}

int CALSA_AudioRender::getVolume()
{
    return mixer_->getVolume();
}

void CALSA_AudioRender::setVolume(int volume)
{
    mixer_->setVolume(volume);
}

void CALSA_AudioRender::getVolumeRange(int& minVolume, int& maxVolume)
{
    minVolume = 0;
    maxVolume = 100;
}

bool CALSA_AudioRender::isMuted()
{
    return mixer_->isMuted();
}

void CALSA_AudioRender::setMute(int mute)
{
    mixer_->setMute(mute);
}

int CALSA_AudioRender::write(const uint8_t* data, int length)
{
    if (state_ != AlsaPlaying || data == nullptr || length <= 0)
        return 0;
    ScopedLock lock(mutex_);
    if (!pcm_)
        return 0;
    snd_pcm_uframes_t frames = length / frameBytes();
    writeWithRecovery(data, frames);
    return length;
}

int CALSA_AudioRender::getCaps(int& maxRate, int& minRate, int& channels1, int& channels2, int& bits1,
                               int& bits2)
{
    maxRate = 192000;
    minRate = 32000;
    channels1 = channels2 = 2;
    bits1 = 32;
    bits2 = 8;
    return 0;
}

int CALSA_AudioRender::set_hwparams(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, snd_pcm_access_t access,
                                    int rate, int channels, int bits)
{
    int err = snd_pcm_hw_params_any(pcm, params);
    if (err < 0) {
        printf("Broken configuration for playback: no configurations available: %s\n", snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_hw_params_set_rate_resample(pcm, params, 1)) < 0) {
        printf("Resampling setup failed for playback: %s\n", snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_hw_params_set_access(pcm, params, access)) < 0) {
        printf("Access type not available for playback: %s\n", snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_hw_params_set_format(pcm, params, FormatForBits(bits))) < 0) {
        printf("Sample format not available for playback: %s\n", snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_hw_params_set_channels(pcm, params, channels)) < 0) {
        printf("Channels count (%i) not available for playbacks: %s\n", channels, snd_strerror(err));
        return err;
    }
    unsigned int rrate = rate;
    if ((err = snd_pcm_hw_params_set_rate_near(pcm, params, &rrate, nullptr)) < 0) {
        printf("Rate %iHz not available for playback: %s\n", rate, snd_strerror(err));
        return err;
    }
    if (static_cast<int>(rrate) != rate) {
        printf("Rate doesn't match (requested %iHz, get %iHz)\n", rate, static_cast<int>(rrate));
        return -EINVAL;
    }
    int dir = 0;
    bufferTime_ = kBufferTimeUs;
    if ((err = snd_pcm_hw_params_set_buffer_time_near(pcm, params, &bufferTime_, &dir)) < 0) {
        printf("Unable to set buffer time %i for playback: %s\n", kBufferTimeUs, snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_hw_params_get_buffer_size(params, &bufferSize_)) < 0) {
        printf("Unable to get buffer size for playback: %s\n", snd_strerror(err));
        return err;
    }
    periodTime_ = kPeriodTimeUs;
    if ((err = snd_pcm_hw_params_set_period_time_near(pcm, params, &periodTime_, &dir)) < 0) {
        printf("Unable to set period time %i for playback: %s\n", kPeriodTimeUs, snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_hw_params_get_period_size(params, &periodSize_, &dir)) < 0) {
        printf("Unable to get period size for playback: %s\n", snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_hw_params(pcm, params)) < 0) {
        printf("Unable to set hw params for playback: %s\n", snd_strerror(err));
        return err;
    }
    return 0;
}

int CALSA_AudioRender::set_swparams(snd_pcm_t* pcm, snd_pcm_sw_params_t* params)
{
    int err = snd_pcm_sw_params_current(pcm, params);
    if (err < 0) {
        printf("Unable to determine current swparams for playback: %s\n", snd_strerror(err));
        return err;
    }
    snd_pcm_uframes_t threshold = periodSize_ ? (bufferSize_ / periodSize_) * periodSize_ : bufferSize_;
    if ((err = snd_pcm_sw_params_set_start_threshold(pcm, params, threshold)) < 0) {
        printf("Unable to set start threshold mode for playback: %s\n", snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_sw_params_set_avail_min(pcm, params, periodSize_)) < 0) {
        printf("Unable to set avail min for playback: %s\n", snd_strerror(err));
        return err;
    }
    if ((err = snd_pcm_sw_params(pcm, params)) < 0) {
        printf("Unable to set sw params for playback: %s\n", snd_strerror(err));
        return err;
    }
    return 0;
}

int CALSA_AudioRender::resumeFromSuspend()
{
    int err;
    while ((err = snd_pcm_resume(pcm_.get())) == -EAGAIN)
        PauseMs(1000);
    if (err < 0)
        err = snd_pcm_prepare(pcm_.get());
    return err;
}

int CALSA_AudioRender::writeWithRecovery(const uint8_t* data, snd_pcm_uframes_t frames)
{
    const int bytesPerFrame = frameBytes();
    while (frames > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), data, frames);
        if (n == -EAGAIN)
            continue;
        if (n == -EPIPE) {
            printf("underrun, restarting...\n");
            snd_pcm_prepare(pcm_.get());
            continue;
        }
        if (n == -ESTRPIPE) {
            int err = resumeFromSuspend();
            if (err < 0)
                return err;
            continue;
        }
        if (n < 0) {
            printf("alsa  error recovery result : %s\n", snd_strerror(static_cast<int>(n)));
            return static_cast<int>(n);
        }
        data += n * bytesPerFrame;
        frames -= n;
        framesWritten_ += n;
        bytesWritten_ += static_cast<uint32_t>(n * bytesPerFrame);
    }
    return 0;
}

void CALSA_AudioRender::recover()
{
    int err;
    switch (snd_pcm_state(pcm_.get())) {
    case SND_PCM_STATE_XRUN:
        if ((err = snd_pcm_prepare(pcm_.get())) < 0)
            printf("Can't recovery from underrun, prepare failed: %s\n", snd_strerror(err));
        break;
    case SND_PCM_STATE_SUSPENDED:
        if ((err = resumeFromSuspend()) < 0)
            printf("Can't recovery from suspend, prepare failed: %s\n", snd_strerror(err));
        break;
    case SND_PCM_STATE_PREPARED:
        snd_pcm_start(pcm_.get());
        break;
    default:
        printf("wait for pool fails,snd_pcm_state: %d\n", static_cast<int>(snd_pcm_state(pcm_.get())));
        PauseMs(5);
        break;
    }
}

// Asks the callback for one period and writes it (mutex_ held). False at
// the end of the stream, after what was queued has played out.
bool CALSA_AudioRender::pullPeriod()
{
    int want = static_cast<int>(periodSize_) * frameBytes();
    int got = callback_->onReadData(periodBuffer_.data(), want);
    if (got < 0) {
        snd_pcm_drain(pcm_.get());
        return false;
    }
    int err = got > 0 ? writeWithRecovery(periodBuffer_.data(), got / frameBytes()) : 0;
    if (err < 0)
        printf("snd_pcm_writei fails:%s\r\n", snd_strerror(err));
    return true;
}

void CALSA_AudioRender::renderThread()
{
    std::vector<pollfd> fds;
    {
        ScopedLock lock(mutex_);
        int count = pcm_ ? snd_pcm_poll_descriptors_count(pcm_.get()) : 0;
        fds.resize(count > 0 ? count : 0);
        if (count <= 0 || snd_pcm_poll_descriptors(pcm_.get(), fds.data(), count) < 0) {
            printf("snd_pcm_poll_descriptors() fails\r\n");
            threadRunning_ = false;
            return;
        }
    }
    bool ended = false;
    while (threadRunning_ && !ended) {
        if (state_ != AlsaPlaying) {
            PauseMs(2);
            continue;
        }
        poll(fds.data(), fds.size(), 5);
        {
            ScopedLock lock(mutex_);
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data(), fds.size(), &revents);
            if (revents & POLLERR) {
                recover();
            } else if (revents & POLLOUT) {
                ended = !pullPeriod();
            } else if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) {
                snd_pcm_start(pcm_.get());
            }
        }
        PauseMs(1);
    }
    if (ended) {
        threadRunning_ = false;
        callback_->onPlayCompleted();
    }
    printf("audio render thread exit\r\n");
}
