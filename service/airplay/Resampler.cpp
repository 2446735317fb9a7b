#include "airplay/Resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

Resampler::~Resampler()
{
    swr_free(&context_);
}

int Resampler::open(int bits, int channels, int rate)
{
    swr_free(&context_);
    inputFrameBytes_ = 0;
    if (channels < 1 || channels > 8 || rate < 8000 || rate > 384000)
        return -1;
    const AVSampleFormat inFormat = bits == 32 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, channels);
    SwrContext* context = nullptr;
    const int rc = swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_S32, 44100, &inLayout,
                                       inFormat, rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || context == nullptr) {
        swr_free(&context);
        return -1;
    }
    if (swr_init(context) < 0) {
        swr_free(&context);
        return -1;
    }
    context_ = context;
    inputFrameBytes_ = av_get_bytes_per_sample(inFormat) * channels;
    return 0;
}

int Resampler::maxOutputFrames(int frames) const
{
    if (context_ == nullptr)
        return 0;
    const int n = swr_get_out_samples(context_, frames);
    return n < 0 ? 0 : n;
}

int Resampler::convert(const uint8_t* in, int frames, uint8_t* out, int maxFrames)
{
    if (context_ == nullptr)
        return -1;
    const uint8_t* inPlanes[1] = {in};
    uint8_t* outPlanes[1] = {out};
    return swr_convert(context_, outPlanes, maxFrames, in ? inPlanes : nullptr, in ? frames : 0);
}
