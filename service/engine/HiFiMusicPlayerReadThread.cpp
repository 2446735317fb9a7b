// The engine's file-read thread: the open command with its plugin
// conversion, opening the source and setting up the output, and reading
// packets into the ring buffer.
#include "UrlCredentials.h"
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

// A null text counts as no match. Both strings are copied and lowered before the search, so the
// caller's text is untouched; the unsigned char parameter matters because tolower is undefined for
// negative char values.
bool containsNoCase(const char* text, const char* word) {
    if (!text) return false;
    std::string a(text), b(word);
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
    std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::tolower(c); });
    return a.find(b) != std::string::npos;
}

// Starting size only: readOnePacket enlarges the buffer when a DSD packet that must be rearranged
// is longer.
constexpr int kScratchBytes = 141120;

// The plugin time-out is measured on a clock that wall-clock changes do not move.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


}  // namespace

// Each macro level mirrors two bits of the index, which is why the offsets run 0, 2, 1, 3. Entry 1
// is the second value of R2(0), 0 + 2 * 64 = 128, and entry 64 is the first value of R6(2), which
// is 2.
const uint8_t kBitReverseTable[256] = {
#define R2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define R4(n) R2(n), R2(n + 2 * 16), R2(n + 1 * 16), R2(n + 3 * 16)
#define R6(n) R4(n), R4(n + 2 * 4), R4(n + 1 * 4), R4(n + 3 * 4)
    R6(0), R6(2), R6(1), R6(3)
#undef R6
#undef R4
#undef R2
};

// The record's sampleRate is taken as DSD bytes per second per channel: 352800 * 8 bits = 2822400,
// which is 64 * 44100. The name decides the bit order, so "dsd_lsbf" at 705600 gives 128 + 2 =
// 130.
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
    // An unlisted rate is treated as DSD64 but keeps the bit-order flag, so the bytes are still
    // reversed where the source needs it.
    default: return DSD64 + flag;
    }
}

int PluginConvertCallback(void* context, CMediaSourcePlugin* plugin, int error, const char* url) {
    if (context) {
        // A null url must become an empty string here, because building a std::string from a null
        // pointer is undefined.
        static_cast<CHiFiMusicPlayer*>(context)->onPluginProcessComplete(plugin, error,
                                                                          url ? url : "");
    }
    return 0;
}

// ---------------------------------------------------------------- plugins

void CHiFiMusicPlayer::onPluginProcessComplete(CMediaSourcePlugin* plugin, int error,
                                               const std::string& url) {
    printf("debug:CHiFiMusicPlayer::onPluginProcessComplete()\r\n");
    {
        ScopedLock guard(convertMutex_);
        // An answer counts only if it comes from the plugin in use and a command is still Waiting.
        // finishOpenCommand clears converting_ before runPass deletes the command, so an answer
        // arriving after a time-out does not touch freed memory.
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
    // Cuts short the pause that follows a Waiting pass, so the open goes on at once. After an
    // ignored answer it costs no more than one early pass.
    wakeReadThread();
    printf("debug:CHiFiMusicPlayer::onPluginProcessComplete() end\r\n");
}

// ---------------------------------------------------------------- the file-read thread

void CHiFiMusicPlayer::wakeReadThread() {
    {
        // The flag is set under the mutex so that a wake sent just before the read thread starts
        // to wait is not lost: the predicate in pauseFor then finds it set.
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
    // A short gap between packets. The engine mutex is free during it, so other threads get a
    // chance to take it while the buffer fills.
    case Pause::Packet: us = 50; break;
    // Buffer full, source ended, or a plugin still converting: nothing to do
    // until the render drains (the buffer holds seconds of audio at every
    // rate; 50 ms is nothing to it) or the plugin answers or a command comes
    // (both wake the thread).
    case Pause::Full: us = 50000; break;
    }
    std::unique_lock<std::mutex> lock(wakeMutex_);
    // Returns at once if a wake is already pending, and goes back to waiting after a spurious
    // wake-up. Several wakes before this point fold into one; a Pause::None return above leaves
    // the flag set for the next real pause.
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

// Runs one step with the engine mutex held by the caller. Commands come before reading, so no
// packet is read while a command is queued.
CHiFiMusicPlayer::Pause CHiFiMusicPlayer::runPass(std::vector<uint8_t>& scratch) {
    if (!commands_.empty()) {
        CPlayerCommandBase* command = commands_.front();
        // An unfinished command stays at the front and is run again next pass, holding back those
        // behind it. A stop queued behind a converting open therefore takes effect through
        // openCancelled, which executeOpen checks on each waiting pass.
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

// Moves at most one packet from the reader to the ring buffer. The reader's result is a byte count
// when above 1; 1 means skip, 0 nothing this time, -5 the end, and other negative values an error.
CHiFiMusicPlayer::Pause CHiFiMusicPlayer::readOnePacket(std::vector<uint8_t>& scratch) {
    if (!pendingData_.empty()) {
        // The held packet goes in before anything new is read, otherwise audio would be stored out
        // of order. If it still does not fit it is kept for the next try.
        if (ringBuffer_->safeWrite(pendingData_.data(), static_cast<int>(pendingData_.size())) < 0) {
            return Pause::Full;
        }
        pendingData_.clear();
        checkBufferReady();
        return Pause::Packet;
    }
    // Reading needs room for the largest packet seen so far, so an ordinary packet fits at the
    // first write and pendingData_ is needed only for a new largest one.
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
        // Only planar or least-significant-bit-first data is rewritten; interleaved packets with
        // the most significant bit first go to the ring buffer straight from the reader.
        if (planar || lsbFirst) {
            if (static_cast<int>(scratch.size()) < result) scratch.resize(result);
            uint8_t* out = scratch.data();
            if (planar) {
                // Planar data is taken as two channels, one in each half, and is interleaved byte
                // by byte: A0 A1 B0 B1 becomes A0 B0 A1 B1. An odd last byte is dropped, so 9
                // bytes give half = 4 and a result of 8.
                int half = result / 2;
                const uint8_t* first = data;
                const uint8_t* second = data + half;
                for (int i = 0; i < half; ++i) {
                    out[2 * i] = first[i];
                    out[2 * i + 1] = second[i];
                }
                result = half * 2;
            } else {
                // Copied first because the reversal below works in place and would otherwise
                // change the reader's own buffer.
                memcpy(out, data, result);
            }
            if (lsbFirst) {
                // Puts the earliest bit at the top of each byte: 0x01 becomes 0x80.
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
        // The 256th error in a row ends the source. A packet handed to storeData or a new open
        // resets the count; empty and skipped reads leave it as it is.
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
    // The timestamp is in microseconds and the range in milliseconds: with endMs 90000, a packet
    // stamped 90000000 ends the source and is not stored. An endMs of 0, or one not above startMs,
    // means no limit.
    if (endMs > 0 && endMs > startMs && timestamp / 1000 >= endMs) {
        printf("debug:pts(%lld) >=  end time(%d) \r\n", static_cast<long long>(timestamp / 1000),
               endMs);
        endOfSourceReached(false);
        return Pause::Packet;
    }
    // Updated before storing, so the next free-space test and the ready threshold both use the new
    // size.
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
    // Such a packet would not fit even in an empty ring, so holding it in pendingData_ would stall
    // reading for good. It is not added to bytesSinceOpen_ either, so it does not count as audio
    // received.
    if (size > kRingBufferBytes) {
        printf("debug: packet of %d bytes cannot be buffered, dropped\r\n", size);
        return;
    }
    // Larger than any packet before and more than the space left: keep it
    // until the render has drained enough.
    pendingData_.assign(data, data + size);
    // Counted now, because the later write from pendingData_ does not count it again.
    bytesSinceOpen_ += size;
}

void CHiFiMusicPlayer::checkBufferReady() {
    // Sent once per open, and only before playing starts. seekFile clears the flag, so a seek made
    // while still Opened lets it be sent again once the buffer has refilled.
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
    // Stops further reads until a seek or a new open clears it. Audio already buffered stays there
    // for the render to drain.
    endOfSource_.store(true);
    // While playing nothing more is needed. Still Opened without a ready event means a source too
    // short to reach the threshold, so the event is sent below or the source would never start.
    if (state_.load() != static_cast<int>(EngineState::Opened) || bufferReadySent_.load()) return;
    bufferReadySent_.store(true);
    // A seek close to the end can properly yield no data, so after a seek an empty buffer is not
    // reported as an error.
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

// Takes the open through its conversion states over several passes and returns 1 only while a
// plugin's answer is awaited. convertMutex_ is held just for short reads and writes, never across
// convert, because the callback takes it too and may run inside that call.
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
    // If no plugin is found or it does not accept the address, the state stays NotStarted and the
    // address is opened as given.
    if (plugin && convertState == COpenMusicCommand::NotStarted &&
        plugin->canHandle(command->url) == 1) {
        std::string address = command->url;
        {
            // Waiting before convert: the plugin may answer inside it.
            ScopedLock guard(convertMutex_);
            // Keeps the address as requested, since a successful conversion overwrites
            // command->url.
            command->requestedUrl = address;
            command->convertStartTime = steadyMs();
            command->convertState = COpenMusicCommand::Waiting;
            converting_ = command;
        }
        if (plugin->convert(address, this, PluginConvertCallback) != 0) {
            failOpen(command);
            return 0;
        }
        // Read again because the plugin may have answered inside convert; the open then goes on in
        // this same pass.
        ScopedLock guard(convertMutex_);
        convertState = command->convertState;
    }
    if (convertState == COpenMusicCommand::Waiting) {
        if (openCancelled()) {
            printf("debug: stop requested while converting url\r\n");
            abandonOpen();
            return 0;
        }
        int64_t elapsed = steadyMs() - command->convertStartTime;
        // With the default limit, 6000 ms still waits and 6001 ms fails. The test runs once per
        // pass, so the time-out may be noticed up to about 50 ms late.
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
    // From here the address is settled, and an answer from the plugin no longer changes this
    // command.
    finishOpenCommand();
    if (openCancelled()) {
        abandonOpen();
        return 0;
    }
    // A source is opened only from Idle; in any other state the command falls through to failOpen.
    if (reader_ && state_.load() == static_cast<int>(EngineState::Idle)) {
        bufferReadySent_.store(false);
        int result = openMusicFile(command);
        if (openCancelled()) {
            // Whatever the open reached, the stop command that follows
            // closes it.
            printf("debug: stop requested while opening, open given up\r\n");
            abandonOpen();
            return 0;
        }
        if (result == 0) {
            state_.store(static_cast<int>(EngineState::Opened));
            // Kept for seekFile, which adds the start to each position, and for the end test in
            // readOnePacket.
            startMs_.store(command->startMs);
            endMs_.store(command->endMs);
            // The event is delivered after this pass, when loading_ is already false, so a handler
            // that asks sees the open finished.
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

bool CHiFiMusicPlayer::openCancelled() const {
    return cancelOpen_.load() || state_.load() == static_cast<int>(EngineState::Stopping);
}

void CHiFiMusicPlayer::abandonOpen() {
    finishOpenCommand();
    // Nothing is read until the stop command has closed what the open reached.
    state_.store(static_cast<int>(EngineState::Stopping));
    loading_.store(false);
}

void CHiFiMusicPlayer::failOpen(COpenMusicCommand* command) {
    (void)command;
    if (openCancelled()) {
        // A stop came in while the open failed by itself: given up all the same.
        abandonOpen();
        return;
    }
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
    // A value above 600000 gives the default and is not clamped, which also covers numbers too big
    // for long. Trailing text is ignored, so "5000ms" reads as 5000, while "abc" leaves end at
    // text and gives the default.
    if (end == text || value < 1 || value > 600000) return fallback;
    return static_cast<int>(value);
}

// Resets what the last source left behind, opens the new one, sets the output format and cache
// threshold, then opens the render. A non-zero result makes executeOpen fail the command, unless a
// stop has come in.
int CHiFiMusicPlayer::openMusicFile(COpenMusicCommand* command) {
    seekBaseMs_.store(0.0);
    bufferReadySent_.store(false);
    ringBuffer_->discard();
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
        printf("debug:check file is audio cd,%s\r\n", UrlWithoutCredentials(url).c_str());
        // A disc opened without a start time begins at 0.1 s; a startMs of 2500 gives 2.5 s.
        double at = command->startMs >= 1 ? command->startMs / 1000.0 : 0.1;
        // The drive is a device of the board: the one address resolved under
        // the board root.
        result = reader_->openAudioCD(BoardPath(url).c_str(), at);
    } else {
        result = reader_->openFile(url.c_str(), command->startMs / 1000.0);
    }
    if (result != 0) {
        printf("open file fails: %s ,result=%d\r\n", UrlWithoutCredentials(url).c_str(), result);
        return result;
    }
    // The reader ends a range at its sample.
    reader_->setRangeEnd(command->endMs > command->startMs ? command->endMs / 1000.0 : 0.0);

    dsdDirect_.store(false);
    outputFormat_ = reader_->getAudioOutputFormat();
    if (!outputFormat_) {
        printf("open file fails: %s ,no audio stream\r\n", UrlWithoutCredentials(url).c_str());
        return -1;
    }
    // Tested before the state is set to Opened below, which would otherwise overwrite the Stopping
    // state of a stop that arrived during the blocking open.
    if (state_.load() != static_cast<int>(EngineState::Idle) || openCancelled()) return -1;  // a stop came in
    reader_->setOutputFormat(outputFormat_->sampleRate, 2, 32);
    // A starting value for the free-space test until real packets are seen; readOnePacket only
    // raises it.
    largestPacket_ = 131072;

    // What the queries report, captured here on the thread that owns the reader.
    FormatRecord* codec = reader_->getAudioCodecFormat();
    sourceDsdCode_.store(reader_->isDsd() ? dsdFormatCode(codec) : 0);
    int sourceBits = 32;
    if (codec) {
        // Comparing seven characters covers both byte orders, such as pcm_s16le and pcm_s16be.
        // Other codecs report the depth in their own record.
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
    // For 44100 Hz, 32 bits and two channels this is 352800 bytes per second. configureOutput may
    // replace it before the cache threshold is worked out.
    int bytesPerSecond = rate * bits * outputFormat_->channels / 8;
    int dsdCode = 0;
    outRate_.store(rate);
    configureOutput(&rate, &bits, &bytesPerSecond, &dsdCode);
    // Stored again because configureOutput may have lowered the format's rate to 88200.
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
    // The product needs 64 bits: network DSD512 gives 6000 * 5644800 = 33868800000, or 33868800
    // bytes after the division. That is above the limit of 33554432 - 131072 = 33423360, so the
    // limit is used.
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

// Takes the decoded format in its arguments and changes them to what the render is opened with.
// dsdCode stays 0 unless raw DSD is sent.
void CHiFiMusicPlayer::configureOutput(int* rate, int* bits, int* bytesPerSecond, int* dsdCode) {
    bool dsdSource = sourceDsdCode_.load() != 0;
    if (outputMode_.load() != static_cast<int>(OutputMode::DsdDirect)) {
        // Masking bit 1 lets 64 and 66 both match DSD64. Other DSD rates and PCM keep the values
        // passed in.
        if (dsdSource && (sourceDsdCode_.load() & ~2) == DSD64 && outputFormat_) {
            *rate = 88200;
            // The format record, the reader and the caller's rate must change together, or decoded
            // audio would play at the wrong speed.
            outputFormat_->sampleRate = 88200;
            *bytesPerSecond = outputFormat_->channels * (88200 * *bits) / 8;
            reader_->setOutputFormat(88200, outputFormat_->channels, outputFormat_->bitsPerSample);
        }
        return;
    }
    printf("dsd direct output\r\n");
    // For a DSD source the rate briefly holds the DSD code, so the table can be searched by it; a
    // PCM rate such as 44100 matches no row and leaves all values as they were.
    if (dsdSource) *rate = sourceDsdCode_.load();
    printf("current sample rate:%d\r\n", *rate);
    struct Row {
        int code, rate, bytesPerSecond;
        const char* message;
    };
    // The last number is the raw data rate of two channels, used for the cache threshold, not rate
    // times bits: DSD128 has 705600 bytes per channel, so 1411200.
    static const Row kRows[] = {
        {DSD64, 44100, 705600, "DSD64 \r\n"},      {DSD128, 88200, 1411200, "DSD128 \r\n"},
        {DSD256, 176400, 2822400, "DSD256 \r\n"},  {DSD512, 352800, 5644800, "DSD512 \r\n"},
        {DSD1024, 705600, 11289600, "DSD1024 \r\n"},
    };
    // The bit-order flag is removed only for the search; dsdCode keeps it. Code 130 finds the
    // DSD128 row and gives rate 88200, 16 bits and dsdCode 130.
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
    // Positions are relative to the start of the range: with startMs 60000, a seek to 5000 goes to
    // 65.0 s in the source, while seekBaseMs_ below stores 5000.
    int result = reader_->seek((startMs_.load() + command->positionMs) / 1000.0);
    printf("execute seek ok\r\n");
    bufferReadySent_.store(false);
    // Lets reading resume when the source had already been read to its end.
    endOfSource_.store(false);
    seekBaseMs_.store(command->positionMs);
    // Audio from the old position sits in the ring buffer, the held packet and the render; all
    // three are emptied, or some of it would be heard after the seek.
    ringBuffer_->discard();
    pendingData_.clear();
    seekedSinceOpen_ = true;
    render_->Flush();
    return result;
}
