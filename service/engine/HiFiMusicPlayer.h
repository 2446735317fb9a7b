// The playback engine: a command queue executed by one file-read thread that
// opens the source, fills the ring buffer and feeds the FPGA render, which
// pulls the audio back through IAudioCallback.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioCallback.h"
#include "engine/PlayerCommand.h"
#include "engine/PlayerEngine.h"

class CAVFileReaderExt;
class CCircleBuffer;
class CFpgaRender;
class CPluginMgr;
class CMediaSourcePlugin;
class CMetadata;
struct FormatRecord;

// The rate of a DSD stream as a multiple of 64 (DSD64 .. DSD1024); the
// least-significant-bit-first forms carry bit 1 as well.
enum DsdFormatCode : int {
    DSD64 = 64,
    DSD128 = 128,
    DSD256 = 256,
    DSD512 = 512,
    DSD1024 = 1024,
    DSD64_LSBF = 66,
    DSD128_LSBF = 130,
    DSD256_LSBF = 258,
    DSD512_LSBF = 514,
    DSD1024_LSBF = 1026,
};

// DSD code of a codec record ("dsd_msbf[_planar]" / "dsd_lsbf[_planar]" by
// bytes per second per channel); 64 for anything else.
int dsdFormatCode(const FormatRecord* codec);
// True when a formatCode means that raw DSD is fed (64 .. 1027).
inline bool isDsdFormatCode(int code) { return code >= 64 && code <= 1027; }
// Entry i is i with its eight bits reversed.
extern const uint8_t kBitReverseTable[256];

// The plain function handed to source plugins; forwards to the engine given
// as context.
int PluginConvertCallback(void* context, CMediaSourcePlugin* plugin, int error, const char* url);

class CHiFiMusicPlayer : public IAudioCallback, public IPlayerEngine {
public:
    static constexpr int kRingBufferBytes = 33554432;
    static constexpr int kDefaultLocalCacheMs = 3500;
    static constexpr int kDefaultNetworkCacheMs = 6000;
    static constexpr int kStopWaitChecks = 500;
    // A stop that abandons a pending open waits this many 1 ms checks at most
    // for the read thread to let go of it (its reads are interrupted, so this
    // only matters on a starved machine): a command that follows the stop
    // must find the engine free.
    static constexpr int kCancelWaitChecks = 3000;
    // A plugin's conversion has this long to answer.
    static constexpr int kConvertTimeoutMs = 6000;
    static constexpr const char* kOwnerName = "HiFiMusicPlayer";

    CHiFiMusicPlayer();
    ~CHiFiMusicPlayer() override;
    CHiFiMusicPlayer(const CHiFiMusicPlayer&) = delete;
    CHiFiMusicPlayer& operator=(const CHiFiMusicPlayer&) = delete;

    // IAudioCallback (render thread).
    int onReadData(uint8_t* buffer, int length) override;
    void onPlayCompleted() override;
    void onError(int code) override;
    void onEvent(int value) override;

    // File-read thread operations.
    virtual int openMusicFile(COpenMusicCommand* command);
    virtual int seekFile(CPlayerSeekCommand* command);
    virtual void closeOutput();
    virtual void fileReadThread();
    virtual void pushCommand(CPlayerCommandBase* command);
    // 0 when the command is finished, non-zero to run it again next pass.
    virtual int executeCommand(CPlayerCommandBase* command);
    virtual void configureOutput(int* rate, int* bits, int* bytesPerSecond, int* dsdCode);

    // IPlayerEngine.
    int init() override;
    void uninit() override;
    void setMessageHandler(IMessageHandler* handler) override;
    int play(const std::string& url) override;
    int open(const std::string& url, int startMs, int endMs) override;
    void closeMusicFile() override;
    void Play() override;
    void stop() override;
    void pause() override;
    void seek(int ms) override;
    double getDuration() override;
    double getPosition() override;
    int getSampleRate() override;
    int getChannels() override;
    int getBitsPerSample() override;
    int getState() override { return state_.load(); }
    bool isOpened() override;
    bool isNotLoading() override { return !loading_.load(); }
    std::string getUrl() override;
    CMetadata* getMetadata() override;
    CAudioRender* getAudioRender() override;
    std::string getOutputOwner() override;
    void setVolume(int volume) override;
    int getVolume() override;
    bool isMuted() override;
    void setMute(int mute) override;
    void setOutputMode(int mode) override { outputMode_.store(mode); }

    // Plugin completion (plugin's thread, or inside convert on the read thread).
    virtual void onPluginProcessComplete(CMediaSourcePlugin* plugin, int error,
                                         const std::string& url);

    // The plugin manager, for adding plugins after init (null before init).
    CPluginMgr* getPluginMgr() { return pluginMgr_; }
    int getFormatCode() const { return formatCode_.load(); }
    bool isDsdDirect() const { return dsdDirect_.load(); }
    uint32_t getCacheThreshold() const { return cacheThreshold_.load(); }
    // True when the file-read thread got its real-time scheduling.
    bool isRealtime() const { return realtime_; }
    bool isReadThreadRunning() const { return running_.load(); }
    // Shortens the plugin time-out (tests).
    void setConvertTimeoutMs(int ms) { convertTimeoutMs_.store(ms); }

    // Cache time in ms for an address, from NETWORK_CACHE_TIME /
    // LOCAL_CACHE_TIME (a missing value or one below 1 gives the default).
    static int cacheTimeMs(const std::string& url);

private:
    struct Event {
        int code, a, b;
    };
    enum class Pause { None, Idle, Packet, Full };

    static void* threadEntry(void* self);
    bool onReadThread() const;
    // Events raised inside a pass of the read thread are delivered after the
    // engine mutex has been released; any other thread delivers at once.
    void postEvent(int code, int a = 0, int b = 0);
    void deliverEvents();
    Pause runPass(std::vector<uint8_t>& scratch);
    Pause readOnePacket(std::vector<uint8_t>& scratch);
    void endOfSourceReached(bool byErrors);
    void storeData(const uint8_t* data, int size);
    void checkBufferReady();
    int executeOpen(COpenMusicCommand* command);
    void failOpen(COpenMusicCommand* command);
    // True once a stop (or uninit) gave up the pending open.
    bool openCancelled() const;
    // Ends an open command that a stop gave up: silent, no event; the queued
    // stop command closes whatever the open had reached.
    void abandonOpen();
    void finishOpenCommand();
    void wakeReadThread();
    void pauseFor(Pause pause);
    void closeLocked();
    void setUrl(const std::string& url);
    void clearStreamInfo();

    CAVFileReaderExt* reader_ = nullptr;
    std::atomic<int> state_{0};
    std::atomic<bool> running_{false};
    pthread_t readThread_{};
    bool threadStarted_ = false;
    bool realtime_ = false;
    CCircleBuffer* ringBuffer_ = nullptr;
    CFpgaRender* render_ = nullptr;
    FormatRecord* outputFormat_ = nullptr;  // read thread only
    std::atomic<bool> endOfSource_{false};
    std::atomic<IMessageHandler*> handler_{nullptr};
    std::atomic<uint32_t> cacheThreshold_{0};
    std::atomic<double> seekBaseMs_{0.0};
    int largestPacket_ = 0;  // read thread only
    std::atomic<bool> bufferReadySent_{false};
    std::deque<CPlayerCommandBase*> commands_;
    std::mutex mutex_;  // the engine mutex: the queue and each read-thread pass
    std::atomic<bool> loading_{false};
    // Set by a stop or uninit that gives up the pending open, cleared by the
    // next open request; while set, every blocking call of the reader ends
    // at once (the reader's interrupt callback reads it).
    std::atomic<bool> cancelOpen_{false};
    std::atomic<int> startMs_{0};
    std::atomic<int> endMs_{0};
    std::atomic<int> outputMode_{2};
    CPluginMgr* pluginMgr_ = nullptr;
    std::atomic<bool> dsdDirect_{false};
    std::atomic<int> formatCode_{44100};
    std::atomic<int> convertTimeoutMs_{kConvertTimeoutMs};

    // The current address, shared by the control and read threads.
    mutable std::mutex urlMutex_;
    std::string url_;

    // What the queries report about the open source, captured on the read
    // thread when it opens (the reader's own records belong to that thread).
    std::atomic<int> outRate_{0};
    std::atomic<int> outChannels_{0};
    std::atomic<int> sourceBits_{32};
    std::atomic<int> sourceDsdCode_{0};  // 0 for PCM sources
    std::atomic<double> sourceDurationSec_{0.0};
    std::unique_ptr<CMetadata> metadata_;

    // Conversion of the pending open command by a source plugin.
    std::mutex convertMutex_;
    CMediaSourcePlugin* currentPlugin_ = nullptr;
    COpenMusicCommand* converting_ = nullptr;

    // Read thread only.
    std::atomic<std::thread::id> readThreadId_{};
    bool inPass_ = false;
    std::vector<Event> pendingEvents_;
    std::vector<uint8_t> pendingData_;  // a packet waiting for ring space
    uint64_t bytesSinceOpen_ = 0;
    bool seekedSinceOpen_ = false;
    int readErrors_ = 0;  // consecutive read errors

    // Wakes the read thread out of its pauses (new command, plugin done).
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool wakePending_ = false;
};
