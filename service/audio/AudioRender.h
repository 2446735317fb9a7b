// The render interface the playback engine and the AirPlay receiver use.
//
// A render is created with the IAudioCallback its render thread pulls audio
// from (pull mode, used by the engine), or is fed by its owner's write()
// calls (push mode, used by the AirPlay receiver). The output it drives is
// shared by owner name through the AudioOutputDevice base.
#pragma once

#include <cstdint>

#include "audio/AudioCallback.h"
#include "audio/AudioOutputDevice.h"

class CAudioRender : public AudioOutputDevice {
public:
    ~CAudioRender() override = default;

    // Opens the output for PCM: openAudioRenderExt with no DSD code.
    virtual int open(int rate, int bits, int channels) = 0;
    // Opens the output for PCM, or for raw DSD when dsdCode is a DSD format
    // code (64..1024, plus 2 for least significant bit first). 0 on success.
    virtual int openAudioRenderExt(int rate, int bits, int channels, int dsdCode) = 0;
    // Session identifier, 0 when the render has none.
    virtual int getAudioSessionId() = 0;
    // Releases the output after a stop.
    virtual void close() = 0;
    // Starts or resumes output.
    virtual int start() = 0;
    virtual void pause() = 0;
    // Stops output and discards what is pending.
    virtual void stop() = 0;
    // Discards pending output while paused.
    virtual void Flush() = 0;
    // Bytes and frames handed to the device since the open or the last reset.
    virtual uint32_t getBytesWritten() = 0;
    virtual uint32_t getFramesPlayed() = 0;
    // Clears both counters (only while paused).
    virtual void resetCounters() = 0;
    // Volume 0..100.
    virtual int getVolume() = 0;
    // Push mode: hands length bytes to the output; returns length, or -1
    // when not playing. Null data sends out what is pending.
    virtual int write(const uint8_t* data, int length) = 0;
    virtual void setVolume(int volume) = 0;
    virtual void getVolumeRange(int& minVolume, int& maxVolume) = 0;
    virtual bool isMuted() = 0;
    // Non-zero mutes, zero unmutes.
    virtual void setMute(int mute) = 0;
    // What the output supports: sample-rate range, two channel counts, two
    // bit depths. Returns 0.
    virtual int getCaps(int& maxRate, int& minRate, int& channels1, int& channels2,
                        int& bits1, int& bits2) = 0;

    // 0 selects pull mode (a render thread pulls from the callback, started
    // by the next open); non-zero selects push mode (the owner writes).
    virtual void setPushMode(int pushMode) = 0;
    virtual int getPushMode() = 0;
};
