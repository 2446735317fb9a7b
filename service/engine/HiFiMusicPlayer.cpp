#include "engine/HiFiMusicPlayer.h"

#include <sched.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Common.h"
#include "UrlUtils.h"
#include "audio/CircleBuffer.h"
#include "audio/FpgaRender.h"
#include "media/Metadata.h"
#include "plugin/MediaSourcePlugin.h"
#include "plugin/PluginMgr.h"
#include "reader/AVFileReaderExt.h"

namespace {

bool isNetworkAddress(const std::string& url) { return IsNetworkUrl(url.c_str()); }

bool isAudioCdAddress(const std::string& url) { return IsAudioCdPath(url.c_str()); }

bool containsNoCase(const char* text, const char* word) {
    if (!text) return false;
    std::string a(text), b(word);
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
    std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::tolower(c); });
    return a.find(b) != std::string::npos;
}

constexpr int kScratchBytes = 141120;

// The plugin time-out is measured on a clock that wall-clock changes do not move.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


}  // namespace

const uint8_t kBitReverseTable[256] = {
#define R2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define R4(n) R2(n), R2(n + 2 * 16), R2(n + 1 * 16), R2(n + 3 * 16)
#define R6(n) R4(n), R4(n + 2 * 4), R4(n + 1 * 4), R4(n + 3 * 4)
    R6(0), R6(2), R6(1), R6(3)
#undef R6
#undef R4
#undef R2
};

int dsdFormatCode(const FormatRecord* codec) {
    if (!codec) return DSD64;
    const char* name = codec->name;
    int flag;
    if (strcasecmp(name, "dsd_msbf") == 0 || strcasecmp(name, "dsd_msbf_planar") == 0) {
        flag = 0;
    } else if (strcasecmp(name, "dsd_lsbf") == 0 || strcasecmp(name, "dsd_lsbf_planar") == 0) {
        flag = 2;
    } else {
        return DSD64;
    }
    switch (codec->sampleRate) {
    case 352800: return DSD64 + flag;
    case 705600: return DSD128 + flag;
    case 1411200: return DSD256 + flag;
    case 2822400: return DSD512 + flag;
    case 5644800: return DSD1024 + flag;
    default: return DSD64 + flag;
    }
}

int PluginConvertCallback(void* context, CMediaSourcePlugin* plugin, int error, const char* url) {
    if (context) {
        static_cast<CHiFiMusicPlayer*>(context)->onPluginProcessComplete(plugin, error,
                                                                          url ? url : "");
    }
    return 0;
}

CHiFiMusicPlayer::CHiFiMusicPlayer() : metadata_(new CMetadata()) {}

CHiFiMusicPlayer::~CHiFiMusicPlayer() {
    // Whatever uninit has not released yet (an init that failed half way).
    if (state_.load() != 0 || reader_ || render_ || ringBuffer_ || pluginMgr_) uninit();
    for (CPlayerCommandBase* command : commands_) delete command;
    commands_.clear();
}

// ---------------------------------------------------------------- life cycle

void* CHiFiMusicPlayer::threadEntry(void* self) {
    static_cast<CHiFiMusicPlayer*>(self)->fileReadThread();
    return nullptr;
}

int CHiFiMusicPlayer::init() {
    if (state_.load() != 0 || reader_) return -1;
    reader_ = new CAVFileReaderExt();
    pluginMgr_ = new CPluginMgr();
    printf("debug: load media source plugins \r\n");
    pluginMgr_->loadPlugins();
    printf("debug: CAVFileReaderExt \r\n");
    int result = reader_->init();
    if (result != 0) return result;

    ringBuffer_ = new CCircleBuffer();
    render_ = new CFpgaRender(this);
    int maxRate = 0, minRate = 0, ch1 = 0, ch2 = 0, bits1 = 0, bits2 = 0;
    render_->getCaps(maxRate, minRate, ch1, ch2, bits1, bits2);
    printf("support sample rate range:%d - %d\r\n", maxRate, minRate);
    reader_->setSupportSampleRate(maxRate, minRate);
    ringBuffer_->allocate(kRingBufferBytes);
    state_.store(static_cast<int>(EngineState::Idle));
    running_.store(true);

    // Ask for round-robin real-time scheduling; without the privilege (or
    // where the policy is not available) the thread runs with the default.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_RR);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 10;
    pthread_attr_setschedparam(&attr, &param);
    int rc = pthread_create(&readThread_, &attr, &CHiFiMusicPlayer::threadEntry, this);
    pthread_attr_destroy(&attr);
    realtime_ = rc == 0;
    if (rc != 0) {
        printf("debug: real-time scheduling not permitted, file read thread uses the default\r\n");
        rc = pthread_create(&readThread_, nullptr, &CHiFiMusicPlayer::threadEntry, this);
    }
    if (rc != 0) {
        printf("create source read thread fails\r\n");
        running_.store(false);
        uninit();
        return -1;
    }
    threadStarted_ = true;
    return 0;
}

void CHiFiMusicPlayer::uninit() {
    running_.store(false);
    wakeReadThread();
    if (threadStarted_) {
        pthread_join(readThread_, nullptr);
        threadStarted_ = false;
    }
    {
        ScopedLock guard(mutex_);
        for (CPlayerCommandBase* command : commands_) delete command;
        commands_.clear();
    }
    if (reader_) {
        reader_->closeFile();
        reader_->uninit();
        delete reader_;
        reader_ = nullptr;
    }
    outputFormat_ = nullptr;
    delete ringBuffer_;
    ringBuffer_ = nullptr;
    if (render_) {
        render_->stop();
        render_->close();
        delete render_;
        render_ = nullptr;
    }
    if (pluginMgr_) {
        pluginMgr_->unloadAll();
        delete pluginMgr_;
        pluginMgr_ = nullptr;
    }
    {
        ScopedLock guard(convertMutex_);
        currentPlugin_ = nullptr;
        converting_ = nullptr;
    }
    clearStreamInfo();
    state_.store(0);
}

void CHiFiMusicPlayer::setMessageHandler(IMessageHandler* handler) { handler_.store(handler); }

// ---------------------------------------------------------------- events

bool CHiFiMusicPlayer::onReadThread() const {
    return readThreadId_.load() == std::this_thread::get_id();
}

void CHiFiMusicPlayer::postEvent(int code, int a, int b) {
    if (onReadThread() && inPass_) {
        pendingEvents_.push_back({code, a, b});
        return;
    }
    IMessageHandler* handler = handler_.load();
    if (handler) handler->onPlayerMessage(code, a, b);
}

void CHiFiMusicPlayer::deliverEvents() {
    if (pendingEvents_.empty()) return;
    std::vector<Event> events;
    events.swap(pendingEvents_);
    for (const Event& e : events) {
        IMessageHandler* handler = handler_.load();
        if (handler) handler->onPlayerMessage(e.code, e.a, e.b);
    }
}

// ---------------------------------------------------------------- requests

int CHiFiMusicPlayer::play(const std::string& url) { return open(url, 0, -1); }

int CHiFiMusicPlayer::open(const std::string& url, int startMs, int endMs) {
    if (render_ && !render_->isFree() && render_->getOwner() != kOwnerName) {
        printf("Audio Render Device is busy, %s is using audio render \r\n",
               render_->getOwner().c_str());
        return 0;
    }
    if (!running_.load()) {
        printf("debug:file read thread not running\r\n");
        return 0;
    }
    if (loading_.load()) {
        printf("debug:load fails,in loading ...\r\n");
        return 0;
    }
    {
        ScopedLock guard(convertMutex_);
        currentPlugin_ = nullptr;
    }
    int state = state_.load();
    if (reader_ && render_ &&
        (state == static_cast<int>(EngineState::Idle) ||
         state == static_cast<int>(EngineState::Stopping) ||
         state == static_cast<int>(EngineState::Error))) {
        if (render_->lock(kOwnerName) != 0) {
            printf("Audio Render Device is busy, %s is using audio render \r\n",
                   render_->getOwner().c_str());
            return 0;
        }
        render_->setPushMode(0);
        startMs_.store(startMs);
        endMs_.store(endMs);
        state_.store(static_cast<int>(EngineState::Idle));
        printf("debug:start open music file\r\n");
        setUrl(url);
        loading_.store(true);
        dsdDirect_.store(false);
        printf("debug:open music file: start=%d,end=%d\r\n", startMs, endMs);
        pushCommand(new COpenMusicCommand(url, startMs, endMs));
        printf("debug:start open music file ...1\r\n");
        return 1;
    }
    printf("debug: Player state error,can not play [%d]\r\n", state);
    return 0;
}

void CHiFiMusicPlayer::stop() {
    printf("CHiFiMusicPlayer::stop()\r\n");
    int state = state_.load();
    if (state == 0) return;
    // Idle with an open still pending (a plugin converting its address, a
    // slow source) is stopped too: the pending open is abandoned.
    if (state == static_cast<int>(EngineState::Idle) && !loading_.load()) return;
    if (onReadThread()) {
        state_.store(static_cast<int>(EngineState::Stopping));
        if (inPass_) {
            closeLocked();
        } else {
            ScopedLock guard(mutex_);
            closeLocked();
        }
        printf("debug: in same thread,stop ok \r\n");
        return;
    }
    state_.store(static_cast<int>(EngineState::Stopping));
    // An open that is still being set up (a stalled network source) must not
    // hold the stop up: end its blocking reads.
    if (loading_.load() && reader_) reader_->interrupt();
    printf("push stop command to queue\r\n");
    pushCommand(new CPlayerCommandBase(CPlayerCommandBase::Stop));
    printf("wait stop command execute ....\r\n");
    bool done = false;
    for (int i = 0; i < kStopWaitChecks; ++i) {
        if (state_.load() == static_cast<int>(EngineState::Idle)) {
            done = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!done) printf("debug: wait stop timeout \r\n");
    printf("execute stop command ok\r\n");
    state_.store(static_cast<int>(EngineState::Idle));
}

void CHiFiMusicPlayer::closeLocked() {
    closeOutput();
    closeMusicFile();
}

void CHiFiMusicPlayer::closeMusicFile() {
    if (!onReadThread() && running_.load()) {
        // Only the file-read thread touches the source.
        stop();
        return;
    }
    if (reader_) {
        printf("debug:close Music File    ....\r\n");
        reader_->closeFile();
        printf("debug:close Music File ok\r\n");
    }
    outputFormat_ = nullptr;
    pendingData_.clear();
    dsdDirect_.store(false);
    {
        ScopedLock guard(convertMutex_);
        currentPlugin_ = nullptr;
    }
    clearStreamInfo();
    state_.store(static_cast<int>(EngineState::Idle));
}

void CHiFiMusicPlayer::closeOutput() {
    if (render_) {
        render_->stop();
        render_->close();
    }
    if (ringBuffer_) ringBuffer_->reset();
    if (render_ && render_->getOwner() == kOwnerName) render_->unlock(kOwnerName);
}

void CHiFiMusicPlayer::pause() {
    int expected = static_cast<int>(EngineState::Playing);
    if (state_.compare_exchange_strong(expected, static_cast<int>(EngineState::Paused))) {
        render_->pause();
    }
}

void CHiFiMusicPlayer::Play() {
    printf("call Play() .......1\r\n");
    int state = state_.load();
    if (render_ && (state == static_cast<int>(EngineState::Opened) ||
                    state == static_cast<int>(EngineState::Paused))) {
        printf("call Play() .......2\r\n");
        render_->start();
        state_.store(static_cast<int>(EngineState::Playing));
        printf("call Play() .......3\r\n");
        return;
    }
    printf("call Play() .......error\r\n");
    onError(-2);
}

void CHiFiMusicPlayer::seek(int ms) {
    int state = state_.load();
    if (state != static_cast<int>(EngineState::Paused) &&
        state != static_cast<int>(EngineState::Playing)) {
        return;
    }
    state_.store(static_cast<int>(EngineState::Seeking));
    render_->pause();
    seekBaseMs_.store(ms);
    pushCommand(new CPlayerSeekCommand(ms));
}

void CHiFiMusicPlayer::pushCommand(CPlayerCommandBase* command) {
    {
        ScopedLock guard(mutex_);
        commands_.push_back(command);
    }
    wakeReadThread();
}

// ---------------------------------------------------------------- queries

bool CHiFiMusicPlayer::isOpened() {
    int state = state_.load();
    return state >= static_cast<int>(EngineState::Opened) &&
           state <= static_cast<int>(EngineState::Playing);
}

double CHiFiMusicPlayer::getDuration() {
    int state = state_.load();
    if (state != 2 && state != 4 && state != 5) return 0.0;
    int start = startMs_.load(), end = endMs_.load();
    double duration = sourceDurationSec_.load();
    if (start < 0) return duration * 1000.0;
    if (end > 0) return end - start;
    return duration * 1000.0 - start;
}

double CHiFiMusicPlayer::getPosition() {
    if (!isOpened() || !render_) return 0.0;
    double rate = (outputMode_.load() == static_cast<int>(OutputMode::DsdDirect) && dsdDirect_.load())
                      ? 352800.0
                      : outRate_.load();
    double base = seekBaseMs_.load();
    if (rate <= 0) return base;
    return base + render_->getFramesPlayed() / rate * 1000.0;
}

int CHiFiMusicPlayer::getSampleRate() {
    bool open = isOpened();
    if (outputMode_.load() == static_cast<int>(OutputMode::DsdDirect) && sourceDsdCode_.load() != 0) {
        return open ? sourceDsdCode_.load() : 44100;
    }
    if (!open) return 44100;
    int rate = outRate_.load();
    return rate > 0 ? rate : 44100;
}

int CHiFiMusicPlayer::getChannels() {
    if (!isOpened()) return 2;
    int channels = outChannels_.load();
    return channels > 0 ? channels : 2;
}

int CHiFiMusicPlayer::getBitsPerSample() { return isOpened() ? sourceBits_.load() : 32; }

std::string CHiFiMusicPlayer::getUrl() {
    ScopedLock guard(urlMutex_);
    return url_;
}

void CHiFiMusicPlayer::setUrl(const std::string& url) {
    ScopedLock guard(urlMutex_);
    url_ = url;
}

CMetadata* CHiFiMusicPlayer::getMetadata() { return reader_ ? metadata_.get() : nullptr; }

CAudioRender* CHiFiMusicPlayer::getAudioRender() { return render_; }

std::string CHiFiMusicPlayer::getOutputOwner() { return render_ ? render_->getOwner() : ""; }

void CHiFiMusicPlayer::setVolume(int volume) {
    if (render_) render_->setVolume(volume);
}

int CHiFiMusicPlayer::getVolume() { return render_ ? render_->getVolume() : 0; }

bool CHiFiMusicPlayer::isMuted() { return render_ ? render_->isMuted() : false; }

void CHiFiMusicPlayer::setMute(int mute) {
    if (render_) render_->setMute(mute);
}

void CHiFiMusicPlayer::clearStreamInfo() {
    outRate_.store(0);
    outChannels_.store(0);
    sourceBits_.store(32);
    sourceDsdCode_.store(0);
    sourceDurationSec_.store(0.0);
    if (metadata_) metadata_->clear();
}

// ---------------------------------------------------------------- render callbacks

int CHiFiMusicPlayer::onReadData(uint8_t* buffer, int length) {
    if (state_.load() != static_cast<int>(EngineState::Playing) || !reader_ || !ringBuffer_) return 0;
    // endOfSource is set only after the last byte has been stored. Before
    // the end only whole transfers leave: the render pads a short one with
    // silence, which would be a gap in the middle of the music.
    if (!endOfSource_.load()) {
        if (ringBuffer_->safeDataSize() < length) return 0;
        return ringBuffer_->safeRead(buffer, length);
    }
    int n = ringBuffer_->safeRead(buffer, length);
    if (n > 0) return n;
    printf("end of stream,will play next item\r\n");
    return -1;
}

void CHiFiMusicPlayer::onPlayCompleted() {
    printf("debug:onPlayCompleted()\r\n");
    IMessageHandler* handler = handler_.load();
    int expected = static_cast<int>(EngineState::Playing);
    if (handler && state_.compare_exchange_strong(expected, static_cast<int>(EngineState::Paused))) {
        printf("debug:send play completed notification\r\n");
        handler->onPlayerMessage(static_cast<int>(PlayerMessage::PlayCompleted), 0, 0);
    }
}

void CHiFiMusicPlayer::onError(int code) {
    if (!handler_.load()) return;
    loading_.store(false);
    postEvent(static_cast<int>(PlayerMessage::PlayError), code, 0);
}

void CHiFiMusicPlayer::onEvent(int value) {
    if (!handler_.load()) return;
    postEvent(static_cast<int>(PlayerMessage::RenderEvent), value, 0);
}

// ---------------------------------------------------------------- plugins

void CHiFiMusicPlayer::onPluginProcessComplete(CMediaSourcePlugin* plugin, int error,
                                               const std::string& url) {
    printf("debug:CHiFiMusicPlayer::onPluginProcessComplete()\r\n");
    {
        ScopedLock guard(convertMutex_);
        if (plugin && plugin == currentPlugin_) {
            printf("debug:CHiFiMusicPlayer::onPluginProcessComplete() 1\r\n");
            if (converting_ && converting_->convertState == COpenMusicCommand::Waiting) {
                if (error == 0) {
                    converting_->url = url;
                    converting_->convertState = COpenMusicCommand::Converted;
                } else {
                    printf("debug: convert url result - fails\r\n");
                    converting_->convertState = COpenMusicCommand::Failed;
                }
            }
        }
    }
    wakeReadThread();
    printf("debug:CHiFiMusicPlayer::onPluginProcessComplete() end\r\n");
}

// ---------------------------------------------------------------- the file-read thread

void CHiFiMusicPlayer::wakeReadThread() {
    {
        ScopedLock guard(wakeMutex_);
        wakePending_ = true;
    }
    wakeCv_.notify_all();
}

void CHiFiMusicPlayer::pauseFor(Pause pause) {
    int us = 0;
    switch (pause) {
    case Pause::None: return;
    // Nothing open: every command wakes the thread at once, so the bound
    // only keeps an idle service from polling.
    case Pause::Idle: us = 200000; break;
    case Pause::Packet: us = 50; break;
    // Buffer full, source ended, or a plugin still converting: nothing to do
    // until the render drains (the buffer holds seconds of audio at every
    // rate; 50 ms is nothing to it) or the plugin answers or a command comes
    // (both wake the thread).
    case Pause::Full: us = 50000; break;
    }
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wakeCv_.wait_for(lock, std::chrono::microseconds(us), [this] { return wakePending_; });
    wakePending_ = false;
}

void CHiFiMusicPlayer::fileReadThread() {
    readThreadId_.store(std::this_thread::get_id());
    std::vector<uint8_t> scratch(kScratchBytes);
    while (running_.load()) {
        Pause pause;
        {
            ScopedLock guard(mutex_);
            inPass_ = true;
            pause = runPass(scratch);
            inPass_ = false;
        }
        // Outside the engine mutex: the handler may call straight back
        // (Play on buffer-ready, stop and the next open on an error).
        deliverEvents();
        pauseFor(pause);
    }
    printf("file read thread exits ........\r\n");
    running_.store(false);
}

CHiFiMusicPlayer::Pause CHiFiMusicPlayer::runPass(std::vector<uint8_t>& scratch) {
    if (!commands_.empty()) {
        CPlayerCommandBase* command = commands_.front();
        if (executeCommand(command) == 0) {
            commands_.pop_front();
            delete command;
            return Pause::None;
        }
        return Pause::Full;  // waiting for a plugin
    }
    int state = state_.load();
    if (state != static_cast<int>(EngineState::Opened) &&
        state != static_cast<int>(EngineState::Playing)) {
        return Pause::Idle;
    }
    return readOnePacket(scratch);
}

CHiFiMusicPlayer::Pause CHiFiMusicPlayer::readOnePacket(std::vector<uint8_t>& scratch) {
    if (!pendingData_.empty()) {
        if (ringBuffer_->safeWrite(pendingData_.data(), static_cast<int>(pendingData_.size())) < 0) {
            return Pause::Full;
        }
        pendingData_.clear();
        checkBufferReady();
        return Pause::Packet;
    }
    if (endOfSource_.load() || ringBuffer_->safeFreeSpace() < largestPacket_) return Pause::Full;

    int type = 0, keyFrame = 0;
    int64_t timestamp = 0, duration = 0;
    uint8_t* data = nullptr;
    int size = 0;
    int formatCode = formatCode_.load();
    bool raw = isDsdFormatCode(formatCode);
    int result = raw ? reader_->readRawPacket(&type, &timestamp, &duration, &data, &size, &keyFrame)
                     : reader_->readFrame(&type, &timestamp, &duration, &data, &size);

    if (raw && result > 1 && data) {
        FormatRecord* codec = reader_->getAudioCodecFormat();
        bool planar = codec && containsNoCase(codec->name, "planar");
        bool lsbFirst = (formatCode & 2) != 0;
        if (planar || lsbFirst) {
            if (static_cast<int>(scratch.size()) < result) scratch.resize(result);
            uint8_t* out = scratch.data();
            if (planar) {
                int half = result / 2;
                const uint8_t* first = data;
                const uint8_t* second = data + half;
                for (int i = 0; i < half; ++i) {
                    out[2 * i] = first[i];
                    out[2 * i + 1] = second[i];
                }
                result = half * 2;
            } else {
                memcpy(out, data, result);
            }
            if (lsbFirst) {
                for (int i = 0; i < result; ++i) out[i] = kBitReverseTable[out[i]];
            }
            data = out;
        }
    }

    if (result == -5) {
        endOfSourceReached(false);
        return Pause::Packet;
    }
    if (result == 0) return Pause::Packet;
    if (result < 0) {
        if (++readErrors_ > 255) {
            printf("debug: too many read errors, source ends\r\n");
            endOfSourceReached(true);
        }
        return Pause::Packet;
    }
    if (result == 1) {
        printf("skip this frame\r\n");
        return Pause::None;
    }
    int startMs = startMs_.load(), endMs = endMs_.load();
    if (endMs > 0 && endMs > startMs && timestamp / 1000 >= endMs) {
        printf("debug:pts(%lld) >=  end time(%d) \r\n", static_cast<long long>(timestamp / 1000),
               endMs);
        endOfSourceReached(false);
        return Pause::Packet;
    }
    largestPacket_ = std::max(largestPacket_, result);
    storeData(data, result);
    readErrors_ = 0;
    checkBufferReady();
    return Pause::Packet;
}

void CHiFiMusicPlayer::storeData(const uint8_t* data, int size) {
    if (ringBuffer_->safeWrite(data, size) >= 0) {
        bytesSinceOpen_ += size;
        return;
    }
    if (size > kRingBufferBytes) {
        printf("debug: packet of %d bytes cannot be buffered, dropped\r\n", size);
        return;
    }
    // Larger than any packet before and more than the space left: keep it
    // until the render has drained enough.
    pendingData_.assign(data, data + size);
    bytesSinceOpen_ += size;
}

void CHiFiMusicPlayer::checkBufferReady() {
    if (bufferReadySent_.load() || state_.load() != static_cast<int>(EngineState::Opened)) return;
    // The threshold must stay reachable: reading stops once less than the
    // largest packet is free.
    uint32_t limit = static_cast<uint32_t>(kRingBufferBytes - largestPacket_);
    uint32_t threshold = std::min(cacheThreshold_.load(), limit);
    if (static_cast<uint32_t>(ringBuffer_->safeDataSize()) >= threshold) {
        printf("buffer completed \r\n");
        bufferReadySent_.store(true);
        postEvent(static_cast<int>(PlayerMessage::BufferReady));
        printf("send play msg completed\r\n");
    }
}

void CHiFiMusicPlayer::endOfSourceReached(bool byErrors) {
    printf("read to eof \r\n");
    endOfSource_.store(true);
    if (state_.load() != static_cast<int>(EngineState::Opened) || bufferReadySent_.load()) return;
    bufferReadySent_.store(true);
    if (bytesSinceOpen_ == 0 && ringBuffer_->safeDataSize() == 0 && pendingData_.empty() &&
        !seekedSinceOpen_) {
        // Nothing playable came out of the source at all.
        printf("debug: source gave no audio%s\r\n", byErrors ? " (read errors)" : "");
        state_.store(static_cast<int>(EngineState::Error));
        postEvent(static_cast<int>(PlayerMessage::PlayError), 0, 0);
        return;
    }
    postEvent(static_cast<int>(PlayerMessage::BufferReady));
}

// ---------------------------------------------------------------- commands

int CHiFiMusicPlayer::executeCommand(CPlayerCommandBase* command) {
    switch (command->type) {
    case CPlayerCommandBase::Open:
        return executeOpen(static_cast<COpenMusicCommand*>(command));
    case CPlayerCommandBase::Seek:
        if (state_.load() == static_cast<int>(EngineState::Seeking)) {
            seekFile(static_cast<CPlayerSeekCommand*>(command));
            bufferReadySent_.store(false);
            endOfSource_.store(false);
            state_.store(static_cast<int>(EngineState::Opened));
            printf("seek completed ....\r\n");
            postEvent(static_cast<int>(PlayerMessage::SeekCompleted));
        }
        return 0;
    case CPlayerCommandBase::Stop:
        printf("execute stop command \r\n");
        if (state_.load() > 0) closeLocked();
        state_.store(static_cast<int>(EngineState::Idle));
        return 0;
    default:
        return 0;
    }
}

int CHiFiMusicPlayer::executeOpen(COpenMusicCommand* command) {
    CMediaSourcePlugin* plugin;
    int convertState;
    {
        ScopedLock guard(convertMutex_);
        plugin = currentPlugin_;
        convertState = command->convertState;
    }
    if (!plugin && convertState == COpenMusicCommand::NotStarted && pluginMgr_) {
        plugin = pluginMgr_->findPlugin(command->url);
        if (plugin) {
            printf("debug: match plugin success, plugin name : %s\r\n", plugin->getName().c_str());
        } else {
            printf("debug: match plugin fails,not need convert ...\r\n");
        }
        ScopedLock guard(convertMutex_);
        currentPlugin_ = plugin;
    }
    if (plugin && convertState == COpenMusicCommand::NotStarted &&
        plugin->canHandle(command->url) == 1) {
        std::string address = command->url;
        {
            // Waiting before convert: the plugin may answer inside it.
            ScopedLock guard(convertMutex_);
            command->requestedUrl = address;
            command->convertStartTime = steadyMs();
            command->convertState = COpenMusicCommand::Waiting;
            converting_ = command;
        }
        if (plugin->convert(address, this, PluginConvertCallback) != 0) {
            failOpen(command);
            return 0;
        }
        ScopedLock guard(convertMutex_);
        convertState = command->convertState;
    }
    if (convertState == COpenMusicCommand::Waiting) {
        if (state_.load() == static_cast<int>(EngineState::Stopping)) {
            printf("debug: stop requested while converting url\r\n");
            failOpen(command);
            return 0;
        }
        int64_t elapsed = steadyMs() - command->convertStartTime;
        if (elapsed <= convertTimeoutMs_.load()) return 1;
        printf("debug: plugin name : %s\r\n", plugin ? plugin->getName().c_str() : "");
        printf("debug: convert url fails, cause timeout \r\n");
        failOpen(command);
        return 0;
    }
    if (convertState == COpenMusicCommand::Failed) {
        failOpen(command);
        return 0;
    }
    finishOpenCommand();
    if (reader_ && state_.load() == static_cast<int>(EngineState::Idle)) {
        bufferReadySent_.store(false);
        if (openMusicFile(command) == 0) {
            state_.store(static_cast<int>(EngineState::Opened));
            startMs_.store(command->startMs);
            endMs_.store(command->endMs);
            postEvent(static_cast<int>(PlayerMessage::OpenCompleted));
            loading_.store(false);
            return 0;
        }
    }
    failOpen(command);
    return 0;
}

void CHiFiMusicPlayer::finishOpenCommand() {
    ScopedLock guard(convertMutex_);
    converting_ = nullptr;
}

void CHiFiMusicPlayer::failOpen(COpenMusicCommand* command) {
    (void)command;
    finishOpenCommand();
    state_.store(static_cast<int>(EngineState::Error));
    loading_.store(false);
    postEvent(static_cast<int>(PlayerMessage::PlayError), 0, 0);
}

int CHiFiMusicPlayer::cacheTimeMs(const std::string& url) {
    bool network = isNetworkAddress(url);
    const char* text = getenv(network ? "NETWORK_CACHE_TIME" : "LOCAL_CACHE_TIME");
    int fallback = network ? kDefaultNetworkCacheMs : kDefaultLocalCacheMs;
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (end == text || value < 1 || value > 600000) return fallback;
    return static_cast<int>(value);
}

int CHiFiMusicPlayer::openMusicFile(COpenMusicCommand* command) {
    seekBaseMs_.store(0.0);
    bufferReadySent_.store(false);
    ringBuffer_->reset();
    pendingData_.clear();
    bytesSinceOpen_ = 0;
    seekedSinceOpen_ = false;
    readErrors_ = 0;
    printf("debug:open music file\r\n");
    cacheThreshold_.store(0);
    formatCode_.store(0);

    const std::string& url = command->url;
    int result;
    if (isAudioCdAddress(url)) {
        printf("debug:check file is audio cd,%s\r\n", url.c_str());
        double at = command->startMs >= 1 ? command->startMs / 1000.0 : 0.1;
        // The drive is a device of the board: the one address resolved under
        // the board root.
        result = reader_->openAudioCD(BoardPath(url).c_str(), at);
    } else {
        result = reader_->openFile(url.c_str(), command->startMs / 1000.0);
    }
    if (result != 0) {
        printf("open file fails: %s ,result=%d\r\n", url.c_str(), result);
        return result;
    }
    // The reader ends a range at its sample.
    reader_->setRangeEnd(command->endMs > command->startMs ? command->endMs / 1000.0 : 0.0);

    dsdDirect_.store(false);
    outputFormat_ = reader_->getAudioOutputFormat();
    if (!outputFormat_) {
        printf("open file fails: %s ,no audio stream\r\n", url.c_str());
        return -1;
    }
    if (state_.load() != static_cast<int>(EngineState::Idle)) return -1;  // a stop came in
    reader_->setOutputFormat(outputFormat_->sampleRate, 2, 32);
    largestPacket_ = 131072;

    // What the queries report, captured here on the thread that owns the reader.
    FormatRecord* codec = reader_->getAudioCodecFormat();
    sourceDsdCode_.store(reader_->isDsd() ? dsdFormatCode(codec) : 0);
    int sourceBits = 32;
    if (codec) {
        if (strncasecmp(codec->name, "pcm_s16", 7) == 0) sourceBits = 16;
        else if (strncasecmp(codec->name, "pcm_s24", 7) == 0) sourceBits = 24;
        else if (strncasecmp(codec->name, "pcm_s32", 7) == 0) sourceBits = 32;
        else sourceBits = codec->bitsPerSample;
    }
    sourceBits_.store(sourceBits);
    sourceDurationSec_.store(reader_->getSourceDuration());
    outChannels_.store(outputFormat_->channels);
    if (CMetadata* tags = reader_->getMetadata()) metadata_->setTexts(tags->getTexts());
    state_.store(static_cast<int>(EngineState::Opened));

    int rate = outputFormat_->sampleRate;
    int bits = outputFormat_->bitsPerSample;
    int bytesPerSecond = rate * bits * outputFormat_->channels / 8;
    int dsdCode = 0;
    outRate_.store(rate);
    configureOutput(&rate, &bits, &bytesPerSecond, &dsdCode);
    outRate_.store(outputFormat_->sampleRate);
    formatCode_.store(getSampleRate());
    printf("debug: ouptut sample rate :%d\r\n", rate);
    endOfSource_.store(false);

    int cacheMs;
    if (isNetworkAddress(url)) {
        printf("debug: is stream url \r\n");
    } else {
        printf("debug: local file \r\n");
    }
    cacheMs = cacheTimeMs(url);
    uint64_t threshold = static_cast<uint64_t>(cacheMs) * static_cast<uint64_t>(bytesPerSecond) / 1000;
    // Keep the threshold reachable in the ring buffer (network DSD512, 768 kHz
    // PCM and local DSD1024 would ask for more than it holds).
    uint64_t limit = static_cast<uint64_t>(kRingBufferBytes - largestPacket_);
    if (threshold > limit) threshold = limit;
    cacheThreshold_.store(static_cast<uint32_t>(threshold));
    printf("need min bufer size for play:%d, bytes per second :%d\r\n",
           static_cast<int>(threshold), bytesPerSecond);

    result = 0;
    if (render_->openAudioRenderExt(rate, bits, outputFormat_->channels, dsdCode) != 0) {
        printf("open audio device fails\r\n");
        result = -5;
    }
    reader_->selectStreams(1);
    return result;
}

void CHiFiMusicPlayer::configureOutput(int* rate, int* bits, int* bytesPerSecond, int* dsdCode) {
    bool dsdSource = sourceDsdCode_.load() != 0;
    if (outputMode_.load() != static_cast<int>(OutputMode::DsdDirect)) {
        if (dsdSource && (sourceDsdCode_.load() & ~2) == DSD64 && outputFormat_) {
            *rate = 88200;
            outputFormat_->sampleRate = 88200;
            *bytesPerSecond = outputFormat_->channels * (88200 * *bits) / 8;
            reader_->setOutputFormat(88200, outputFormat_->channels, outputFormat_->bitsPerSample);
        }
        return;
    }
    printf("dsd direct output\r\n");
    if (dsdSource) *rate = sourceDsdCode_.load();
    printf("current sample rate:%d\r\n", *rate);
    struct Row {
        int code, rate, bytesPerSecond;
        const char* message;
    };
    static const Row kRows[] = {
        {DSD64, 44100, 705600, "DSD64 \r\n"},      {DSD128, 88200, 1411200, "DSD128 \r\n"},
        {DSD256, 176400, 2822400, "DSD256 \r\n"},  {DSD512, 352800, 5644800, "DSD512 \r\n"},
        {DSD1024, 705600, 11289600, "DSD1024 \r\n"},
    };
    int key = *rate & ~2;
    for (const Row& row : kRows) {
        if (key != row.code) continue;
        *dsdCode = *rate;
        *rate = row.rate;
        *bits = 16;
        *bytesPerSecond = row.bytesPerSecond;
        printf("%s", row.message);
        dsdDirect_.store(true);
        return;
    }
    dsdDirect_.store(false);
}

int CHiFiMusicPlayer::seekFile(CPlayerSeekCommand* command) {
    printf("debug:seek to file:%f\r\n", command->positionMs);
    int result = reader_->seek((startMs_.load() + command->positionMs) / 1000.0);
    printf("execute seek ok\r\n");
    bufferReadySent_.store(false);
    endOfSource_.store(false);
    seekBaseMs_.store(command->positionMs);
    ringBuffer_->reset();
    pendingData_.clear();
    seekedSinceOpen_ = true;
    render_->Flush();
    return result;
}
