// Owner of one FFmpeg swresample context.
#pragma once

#include <cstdint>

struct SwrContext;

class Resampler {
public:
    Resampler() = default;
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Sets up conversion from interleaved signed 16-bit (32-bit when bits is
    // 32) PCM of channels at rate to interleaved stereo S32 at 44100 Hz.
    // Returns -1 (and keeps no context) when FFmpeg refuses the formats.
    [[nodiscard]] int open(int bits, int channels, int rate);
    bool isOpen() const { return context_ != nullptr; }
    // Bytes of one input frame (0 before open).
    int inputFrameBytes() const { return inputFrameBytes_; }
    // Upper bound of the output frames that frames more input may give.
    int maxOutputFrames(int frames) const;
    // Converts frames input frames (null in to drain) into at most
    // maxFrames output frames at out; returns the frames written, -1 on error.
    int convert(const uint8_t* in, int frames, uint8_t* out, int maxFrames);

private:
    SwrContext* context_ = nullptr;
    int inputFrameBytes_ = 0;
};
