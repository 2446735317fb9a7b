// The service's audio output: the FPGA output board, driven through its
// device library "libkorvel.so", loaded at run time.
//
// In pull mode (the engine's) a render thread started at each open pulls
// fixed-size transfers from the IAudioCallback and hands them to the board;
// in push mode (the AirPlay receiver's) the owner's write() calls fill the
// transfers. The 0..100 volume is mapped onto the board's attenuation
// (0 loudest, 255 silent) by a fixed curve.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/AudioRender.h"

// The loaded device library: its handle and entry points (null when the
// library lacks one).
struct FpgaDeviceLibrary {
    char name[32];
    void* handle;
    int (*devSetFreq)(int freq);
    int (*devSdioInit)(int attenuation);
    int (*devSdioClose)();
    int (*devQuitWrite)();
    int (*devWriteSdioData)(const unsigned char* buffer);
    int (*devPcmFadeOut)();
    int (*devDumpBuff)();
    int (*devSetPlay)(int play);
    int (*devSetVolume)(int attenuation);
    int (*devPausePlay)();
    int (*devResumePlay)();
    int (*devStopPlay)(int mode);
    int (*devIsBufferOut)();
    int (*devSetMute)(int mute);
    int (*devSetDACformat)(int format);
    int (*devSetChannel)(int channel);
};

// Loads the library at path (immediate binding). Null when it cannot be
// loaded or has no devSetFreq.
FpgaDeviceLibrary* FpgaLibraryLoad(const char* name, const char* path);
// Closes the library and frees the table; nothing for null.
void FpgaLibraryUnload(FpgaDeviceLibrary* library);

// The volume curve: entry v is the loudness for volume v; the board is given
// 255 minus the entry.
extern const uint8_t RenderVolumeCurve[101];
// The board attenuation for a volume, clamped to 0..100 first.
int FpgaAttenuationForVolume(int volume);

// Board frequency for a DSD format code (bit-order flag ignored), or 0 when
// the code is no DSD code.
int FpgaDsdBitRate(int dsdCode);

// Where the render looks for the device library (under the board root).
constexpr const char* kFpgaLibraryPath = "/work/libs/lib/libkorvel.so";

class CFpgaRender : public CAudioRender {
public:
    enum RenderState { Closed = 0, Opened = 1, Playing = 2, Paused = 3, Stopped = 4 };

    explicit CFpgaRender(IAudioCallback* callback);
    ~CFpgaRender() override;

    int open(int rate, int bits, int channels) override;
    // 0 on success; -1 the board gave no transfer size for the rate, -2 a
    // buffer is still allocated, -3 no device library.
    int openAudioRenderExt(int rate, int bits, int channels, int dsdCode) override;
    int getAudioSessionId() override;
    void close() override;
    // 0, or -1 when the render is not open.
    int start() override;
    void pause() override;
    void stop() override;
    void Flush() override;
    uint32_t getBytesWritten() override;
    uint32_t getFramesPlayed() override;
    void resetCounters() override;
    int getVolume() override;
    int write(const uint8_t* data, int length) override;
    void setVolume(int volume) override;
    void getVolumeRange(int& minVolume, int& maxVolume) override;
    bool isMuted() override;
    void setMute(int mute) override;
    // Highest rate from SUPPORT_MAX_SAMPLE_RATE (default 768000), lowest
    // 32000, channels 2 and 2, bits 32 and 32.
    int getCaps(int& maxRate, int& minRate, int& channels1, int& channels2, int& bits1,
                int& bits2) override;
    void setPushMode(int pushMode) override;
    int getPushMode() override;

    // For inspection.
    int getRenderState() { return state_.load(); }
    bool isOpened() { return opened_.load(); }
    bool hasLibrary() { return library_ != nullptr; }
    int getBufferSize();
    int getDeviceRate();
    bool isDsd() { return dsd_.load(); }
    int getDsdCode() { return dsdCode_.load(); }

private:
    struct RenderThread {
        std::thread thread;
        std::atomic<bool> running{true};
        std::atomic<bool> finished{false};
    };

    void renderLoop(RenderThread* self);
    // Waits up to ms milliseconds, or until self is told to end (or, with
    // untilPlaying, until the render plays).
    void nap(RenderThread* self, int ms, bool untilPlaying);
    void wakeRenderThread();
    // Hands the buffer to the board and counts bytes (mutex_ held).
    void transfer(int bytes);
    void setDeviceRate(int rate, int dsdCode);
    // Ends and joins the pull-mode thread (not from that thread itself) and
    // reaps threads that ended at the end of a stream.
    void endRenderThread(bool waitForEnded);

    IAudioCallback* callback_;
    FpgaDeviceLibrary* library_ = nullptr;

    std::atomic<int> deviceRate_{0};
    const int channels_ = 2;
    const int bits_ = 16;
    std::atomic<int> pushMode_{0};

    std::mutex mutex_; // buffer_, fill_, bufferSize_ and the transfers
    std::vector<uint8_t> buffer_;
    int bufferSize_ = 0;
    int fill_ = 0;

    std::atomic<bool> dsd_{false};
    std::atomic<int> dsdCode_{0};
    std::atomic<bool> opened_{false};
    std::atomic<int> state_{Closed};
    std::atomic<bool> muted_{false};
    std::atomic<int> volume_{70};
    std::atomic<uint32_t> framesPlayed_{0};
    std::atomic<uint32_t> bytesWritten_{0};

    // End of the callback's stream, seen by the render thread.
    std::atomic<bool> endSeen_{false};
    std::atomic<int64_t> endTimeMs_{0};

    std::mutex threadsMutex_;
    std::unique_ptr<RenderThread> current_;
    // Threads that ended themselves at the end of a stream; they may still
    // be inside onPlayCompleted.
    std::vector<std::unique_ptr<RenderThread>> ended_;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
};
