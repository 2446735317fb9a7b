#include "airplay/AirPlaySession.h"

#include <cmath>
#include <cstdio>

#include "audio/AudioRender.h"
#include "engine/PlayerEngine.h"

AirPlaySession::~AirPlaySession()
{
    end();
}

void AirPlaySession::begin(IPlayerEngine* engine, int bits, int channels, int rate)
{
    CAudioRender* render = engine ? engine->getAudioRender() : nullptr;
    if (engine != nullptr && engine->isOpened()) {
        fprintf(stderr, "HiFi Music Player is playing,will stop player \r\n");
        engine->stop();
        fprintf(stderr, "HiFi Music Player stop success\r\n");
    }
    if (render != nullptr) {
        if (!render->isFree() && render->getOwner() != kOwnerAirplay) {
            fprintf(stderr, "airplay cannot lock audio render\r\n");
        } else if (render->lock(kOwnerAirplay) == 0) {
            holdsLock_ = true;
            lockedRender_ = render;
            render->setPushMode(1);
            fprintf(stderr, "airplay  lock audio render success \r\n");
            if (render->open(44100, 32, 2) != 0) {
                fprintf(stderr, "airplay open audio render fails\r\n");
            } else if (render->start() == 0) {
                render_ = render;
            }
            fprintf(stderr, "airplay open audio render ready\r\n");
        }
    }
    if (resampler_.open(bits, channels, rate) != 0)
        fprintf(stderr, "airplay: no conversion from %d bits, %d channels, %d Hz\r\n", bits, channels,
                rate);
    volume_ = 1.0f;
    active_ = 1;
    fprintf(stderr, "new client connected\r\n");
}

void AirPlaySession::writeOut()
{
    active_ = 0;
    if (render_ != nullptr && fill_ > 0)
        (void)render_->write(pcm_, fill_);
    fill_ = 0;
    active_ = 1;
}

void AirPlaySession::feed(const uint8_t* block, size_t length)
{
    if (active_.load() == 0 || block == nullptr || !resampler_.isOpen())
        return;
    constexpr int kOutFrameBytes = 8;  // stereo S32
    const int frameBytes = resampler_.inputFrameBytes();
    size_t frames = length / static_cast<size_t>(frameBytes);
    const uint8_t* in = block;
    while (frames > 0) {
        const int piece = frames < size_t(kPieceFrames) ? int(frames) : kPieceFrames;
        if (fill_ + resampler_.maxOutputFrames(piece) * kOutFrameBytes >= kPcmBufferSize)
            writeOut();
        const int room = (kPcmBufferSize - fill_) / kOutFrameBytes;
        const int got = resampler_.convert(in, piece, pcm_ + fill_, room);
        if (got < 0) {
            fprintf(stderr, "airplay: audio conversion failed\r\n");
            return;
        }
        fill_ += got * kOutFrameBytes;
        in += static_cast<size_t>(piece) * static_cast<size_t>(frameBytes);
        frames -= static_cast<size_t>(piece);
    }
}

void AirPlaySession::flush()
{
    fprintf(stderr, "debug:airplay audio_flush\r\n");
    fill_ = 0;  // what the sender flushed is not to be heard
    if (render_ != nullptr)
        render_->Flush();
}

int AirPlaySession::VolumePercentForDb(float db)
{
    const float factor = static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05));
    return static_cast<int>(factor * 100.0f);
}

int AirPlaySession::setVolumeDb(float db)
{
    volume_ = static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05));
    fprintf(stderr, "volume db = %f\r\n", db);
    const int percent = VolumePercentForDb(db);
    fprintf(stderr, "volume= %d\r\n", percent);
    if (render_ == nullptr)
        return -1;
    render_->setVolume(percent);
    return percent;
}

void AirPlaySession::end()
{
    active_ = 0;
    if (render_ != nullptr) {
        render_->stop();
        render_->resetCounters();
        render_->close();
        render_ = nullptr;
    }
    if (holdsLock_) {
        if (lockedRender_->unlock(kOwnerAirplay) == 0)
            fprintf(stderr, "airplay unlock audio render success\r\n");
        else
            fprintf(stderr, "airplay unlock audio render fails\r\n");
        holdsLock_ = false;
        lockedRender_ = nullptr;
    }
}
