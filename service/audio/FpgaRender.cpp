#include "audio/FpgaRender.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "Common.h"

namespace {

// The largest transfer the render accepts from the library (a larger answer
// is treated as a failure rather than allocated).
constexpr int kMaxTransferSize = 16 * 1024 * 1024;
// Extra room after the transfer in the buffer.
constexpr int kBufferSlack = 1024;
// A stream's end is reported this long after the last data was handed over.
constexpr int64_t kEndDelayMs = 250;
constexpr int kDefaultMaxSampleRate = 768000;
constexpr int kMinSampleRate = 32000;

// Uses the steady clock, so a change of the system time cannot shorten or stretch the delay at the
// end of a stream.
int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The highest sample rate to offer: SUPPORT_MAX_SAMPLE_RATE when it holds a
// positive decimal number, else the default.
int MaxSampleRateSetting()
{
    const char* value = std::getenv("SUPPORT_MAX_SAMPLE_RATE");
    if (value == nullptr || *value == '\0')
        return kDefaultMaxSampleRate;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good value.
    errno = 0;
    char* end = nullptr;
    long rate = std::strtol(value, &end, 10);
    // Trailing blanks are allowed: "384000" with a newline gives 384000, while "384k" falls back
    // to the default. For a string of blanks alone this loop moves end past value, and the rate <=
    // 0 test rejects it.
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n'))
        ++end;
    if (end == value || *end != '\0' || errno != 0 || rate <= 0 || rate > INT_MAX) {
        printf("debug: SUPPORT_MAX_SAMPLE_RATE \"%s\" is no sample rate, using %d\r\n", value,
               kDefaultMaxSampleRate);
        return kDefaultMaxSampleRate;
    }
    return static_cast<int>(rate);
}

} // namespace

CFpgaRender::CFpgaRender(IAudioCallback* callback) : callback_(callback)
{
    printf("use FPGA audio render\r");
    library_ = FpgaLibraryLoad("ALL", BoardPath(kFpgaLibraryPath).c_str());
    // A failed load does not stop construction: library_ stays null, volume and mute calls still
    // keep their values, and an open returns -3.
    if (library_ != nullptr && library_->devSdioInit != nullptr) {
        printf("debug: devSdioInit .... \r");
        library_->devSdioInit(FpgaAttenuationForVolume(volume_.load()));
        printf("debug: devSdioInit ok\r");
    }
}

CFpgaRender::~CFpgaRender()
{
    // A render thread still running would call into the library after it is
    // unloaded: stop the board (which lets a transfer in flight finish and
    // starts no other) and end the thread first.
    if (library_ != nullptr && opened_.load())
        stop();
    endRenderThread(true);
    if (library_ != nullptr && library_->devSdioClose != nullptr)
        library_->devSdioClose();
    FpgaLibraryUnload(library_);
    library_ = nullptr;
}

int CFpgaRender::open(int rate, int bits, int channels)
{
    return openAudioRenderExt(rate, bits, channels, 0);
}

// The caller must have checked library_. For DSD the device gets the bit rate and the rate
// argument is unused: code 130 sets 5644800 and stores 128 in dsdCode_.
void CFpgaRender::setDeviceRate(int rate, int dsdCode)
{
    int frequency = rate;
    int bitRate = FpgaDsdBitRate(dsdCode);
    if (bitRate != 0) {
        frequency = bitRate;
        dsd_ = true;
        dsdCode_ = dsdCode & ~2;
    } else if (dsdCode == 0) {
        dsd_ = false;
        dsdCode_ = 0;
    }
    printf("debug: current sample rate =[%d] ,new sampel rate= [%d]\r\n", deviceRate_.load(),
           frequency);
    // An unchanged frequency keeps the bufferSize_ of the earlier answer. This works because a
    // failed open sets deviceRate_ back to 0, which forces a new request.
    if (deviceRate_.load() == frequency)
        return;
    deviceRate_ = frequency;
    printf("debug:set audio output sample rate:%d\r\n", frequency);
    int size = library_->devSetFreq(frequency);
    ScopedLock lock(mutex_);
    bufferSize_ = size;
}

int CFpgaRender::openAudioRenderExt(int rate, int bits, int channels, int dsdCode)
{
    printf("debug: call CFpgaRender::openAudioRenderExt() \r");
    // An open render returns success without looking at the arguments, so a change of format needs
    // stop() and close() first.
    if (opened_.load()) {
        printf("already initialized fpga audio render\r");
        return 0;
    }
    {
        ScopedLock lock(mutex_);
        if (!buffer_.empty()) {
            printf("open audio render fails: render bufer not null\r");
            return -2;
        }
    }
    if (library_ == nullptr) {
        printf("load libkorvel.so fails\r");
        return -3;
    }
    setDeviceRate(rate, dsdCode);
    int size = getBufferSize();
    printf("sampel rate:%d\r\nChannel:%d\r\nBitsPerSample:%d\r\n", rate, channels, bits);
    printf("audio render buffer size:%d\r\n", size);
    if (size < 1 || size > kMaxTransferSize) {
        printf("set fpga audio render sample rate fails\r");
        // Ask the board again at the next open rather than trusting the
        // failed answer.
        deviceRate_ = 0;
        return -1;
    }

    SleepMs(20);
    {
        ScopedLock lock(mutex_);
        // The array is longer than one transfer: a size of 8192 allocates 9216 bytes. Code that
        // fills or sends must use bufferSize_ as the limit, not buffer_.size().
        buffer_.assign(static_cast<size_t>(size) + kBufferSlack, 0);
        fill_ = 0;
        framesPlayed_ = 0;
        bytesWritten_ = 0;
    }
    endSeen_ = false;
    opened_ = true;
    state_ = Opened;
    // The mode decides here whether a thread is made, so a later setPushMode() has no effect on
    // the thread until the next open.
    if (pushMode_.load() == 0) {
        endRenderThread(false);
        auto thread = std::make_unique<RenderThread>();
        RenderThread* self = thread.get();
        // Held until current_ is set, because the new thread compares current_ with itself under
        // this mutex when it reaches the end of a stream.
        ScopedLock lock(threadsMutex_);
        try {
            thread->thread = std::thread([this, self] { renderLoop(self); });
            current_ = std::move(thread);
        } catch (const std::system_error&) {
            printf("debug: create render thread fails\r");
        }
    }
    printf("debug: openAudioRenderExt success\r");
    return 0;
}

int CFpgaRender::getAudioSessionId()
{
    return 0;
}

void CFpgaRender::wakeRenderThread()
{
    {
        // A napping thread holds this mutex between testing its condition and going to sleep.
        // Passing through it here means the notification cannot fall into that gap and be lost.
        // Callers change the flag or state first and then call this.
        std::lock_guard<std::mutex> lock(wakeMutex_);
    }
    wake_.notify_all();
}

// Ends early when the thread is told to stop. Only the nap of an idle render may also end on
// Playing: for a nap taken during playback that condition would already hold, and the loop would
// spin without pausing.
void CFpgaRender::nap(RenderThread* self, int ms, bool untilPlaying)
{
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return !self->running.load() || (untilPlaying && state_.load() == Playing);
    });
}

// Collects thread records under the lock and joins them after releasing it, since a finishing
// thread needs the same mutex. A thread cannot join itself, so a call from the render thread parks
// its record in ended_ for a later call. Without waitForEnded, only parked threads that have set
// finished are joined. Callers must not hold mutex_, which the thread being joined may be waiting
// for.
void CFpgaRender::endRenderThread(bool waitForEnded)
{
    std::unique_ptr<RenderThread> running;
    std::vector<std::unique_ptr<RenderThread>> reap;
    {
        ScopedLock lock(threadsMutex_);
        if (current_ != nullptr) {
            current_->running = false;
            if (current_->thread.get_id() == std::this_thread::get_id())
                ended_.push_back(std::move(current_)); // joined later
            else
                running = std::move(current_);
        }
        for (auto it = ended_.begin(); it != ended_.end();) {
            bool self = (*it)->thread.get_id() == std::this_thread::get_id();
            if (!self && (waitForEnded || (*it)->finished.load())) {
                reap.push_back(std::move(*it));
                it = ended_.erase(it);
            } else {
                ++it;
            }
        }
    }
    wakeRenderThread();
    if (running != nullptr && running->thread.joinable())
        running->thread.join();
    for (auto& t : reap) {
        if (t->thread.joinable())
            t->thread.join();
    }
}

int CFpgaRender::start()
{
    if (!opened_.load()) {
        printf("not initialize fpga audio render\r");
        return -1;
    }
    int state = state_.load();
    if (state == Opened || state == Stopped) {
        if (library_->devSetPlay != nullptr)
            library_->devSetPlay(1);
        state_ = Playing;
    } else {
        // The state turns to Playing only after the device has resumed, so the render thread sends
        // nothing before that.
        state_ = Paused;
        if (library_->devResumePlay != nullptr)
            library_->devResumePlay();
        state_ = Playing;
    }
    // Cuts short the 50 ms nap of an idle render thread, so that output begins at once.
    wakeRenderThread();
    return 0;
}

// The state leaves Playing before the board is told: a transfer in flight
// (the render thread or write() holds mutex_ from its state check to the end
// of the write) finishes while the board still plays, and none begins after,
// so the board never gets data while paused or after its buffer was
// discarded.
void CFpgaRender::pause()
{
    int expected = Playing;
    if (!state_.compare_exchange_strong(expected, Paused))
        return;
    ScopedLock lock(mutex_);
    if (library_ != nullptr && library_->devPausePlay != nullptr)
        library_->devPausePlay();
}

void CFpgaRender::stop()
{
    int state = state_.load();
    if (state < Opened || state > Paused)
        return;
    {
        ScopedLock threads(threadsMutex_); // see the end report in renderLoop
        state_ = Stopped;
    }
    ScopedLock lock(mutex_);
    if (library_->devQuitWrite != nullptr)
        library_->devQuitWrite();
    SleepMs(1);
    if (library_->devPausePlay != nullptr)
        library_->devPausePlay();
    SleepMs(1);
    if (library_->devStopPlay != nullptr)
        library_->devStopPlay(0);
    framesPlayed_ = 0;
    bytesWritten_ = 0;
    fill_ = 0;
    endSeen_ = false;
}

void CFpgaRender::Flush()
{
    printf("debug: CFpgaRender::Flush ------------1\r");
    if (state_.load() != Paused)
        return;
    printf("debug : CFpgaRender::Flush ------2\r");
    ScopedLock lock(mutex_);
    if (library_->devQuitWrite != nullptr)
        library_->devQuitWrite();
    printf("debug : CFpgaRender::Flush ------3\r");
    SleepMs(5);
    if (library_->devStopPlay != nullptr)
        library_->devStopPlay(0);
    state_ = Stopped;
    printf("debug : CFpgaRender::Flush ------ok\r");
    framesPlayed_ = 0;
    bytesWritten_ = 0;
    fill_ = 0;
    endSeen_ = false;
}

void CFpgaRender::close()
{
    if (!opened_.load() || state_.load() != Stopped)
        return;
    // Only a pull-mode open has a render thread; one that ended itself at
    // the end of a stream is not waited for.
    endRenderThread(false);
    // Taken only after the join, since the render thread locks mutex_ for every transfer and could
    // never finish if it were held here.
    ScopedLock lock(mutex_);
    opened_ = false;
    framesPlayed_ = 0;
    bytesWritten_ = 0;
    fill_ = 0;
    // An empty buffer_ is what the next open requires; otherwise it returns -2. The device rate
    // and bufferSize_ are kept, so reopening at the same rate needs no new request.
    buffer_.clear();
    buffer_.shrink_to_fit();
    dsd_ = false;
    state_ = Closed;
}

// Call with mutex_ held. The library gets only the buffer's address, so bytes affects the counters
// and not the amount sent. That is why callers fill the unused tail with zeros.
void CFpgaRender::transfer(int bytes)
{
    if (library_->devWriteSdioData != nullptr)
        library_->devWriteSdioData(buffer_.data());
    bytesWritten_ += static_cast<uint32_t>(bytes);
    // A frame is two 32-bit samples, so 8192 bytes are 1024 frames.
    uint32_t frames = static_cast<uint32_t>(bytes / 8);
    if (dsd_.load()) {
        int multiple = dsdCode_.load() / 64;
        // Multiplies before dividing to keep whole numbers: 1024 becomes 4096 for code 64, 2048
        // for 128 and 512 for 512, where 4 / 8 alone would give 0.
        if (multiple > 0)
            frames = frames * 4 / static_cast<uint32_t>(multiple);
    }
    framesPlayed_ += frames;
}

int CFpgaRender::write(const uint8_t* data, int length)
{
    if (state_.load() != Playing) {
        printf("debug:CFpgaRender::write() state fails\r");
        return -1;
    }
    if (length < 0)
        return -1;
    ScopedLock lock(mutex_);
    if (state_.load() != Playing) {
        printf("debug:CFpgaRender::write() state fails\r");
        return -1; // paused or stopped while waiting for the transfer before
    }
    if (buffer_.empty() || bufferSize_ < 1)
        return -1;
    uint8_t* buffer = buffer_.data();
    if (data == nullptr) {
        int bytes = fill_;
        std::memset(buffer + fill_, 0, buffer_.size() - static_cast<size_t>(fill_));
        transfer(bytes);
        std::memset(buffer, 0, buffer_.size());
        fill_ = 0;
        return 0;
    }
    if (fill_ + length < bufferSize_) {
        std::memcpy(buffer + fill_, data, static_cast<size_t>(length));
        fill_ += length;
        return length;
    }
    // Complete the pending transfer, send every further whole transfer, and
    // keep the rest for the next call.
    int used = bufferSize_ - fill_;
    std::memcpy(buffer + fill_, data, static_cast<size_t>(used));
    transfer(bufferSize_);
    std::memset(buffer, 0, buffer_.size());
    fill_ = 0;
    int rest = length - used;
    const uint8_t* p = data + used;
    while (rest >= bufferSize_) {
        std::memcpy(buffer, p, static_cast<size_t>(bufferSize_));
        transfer(bufferSize_);
        std::memset(buffer, 0, buffer_.size());
        p += bufferSize_;
        rest -= bufferSize_;
    }
    if (rest > 0) {
        std::memcpy(buffer, p, static_cast<size_t>(rest));
        fill_ = rest;
    }
    return length;
}

void CFpgaRender::renderLoop(RenderThread* self)
{
    pthread_setname_np(pthread_self(), "sonvera-render"); // for per-thread figures
    while (self->running.load()) {
        if (state_.load() != Playing) {
            nap(self, 50, true);
            continue;
        }
        if (callback_ == nullptr) {
            nap(self, 15, false);
            continue;
        }
        if (!endSeen_.load()) {
            int n = 0;
            {
                ScopedLock lock(mutex_);
                if (state_.load() != Playing || buffer_.empty())
                    continue;
                std::memset(buffer_.data(), 0, buffer_.size());
                n = callback_->onReadData(buffer_.data(), bufferSize_);
                if (n > 0) {
                    if (n > bufferSize_)
                        n = bufferSize_;
                    transfer(n);
                    SleepMs(5);
                } else if (n == -1) {
                    endTimeMs_ = SteadyMs();
                    endSeen_ = true;
                }
            }
            if (n == 0 || n < -1)
                nap(self, 15, false);
            continue;
        }
        if (SteadyMs() - endTimeMs_.load() < kEndDelayMs) {
            nap(self, 5, false);
            continue;
        }
        SleepMs(1);
        // Leave the render's books before reporting, so that a close made on
        // the way (the engine stops and closes on completion) does not wait
        // for this thread.
        bool detached = false;
        {
            ScopedLock lock(threadsMutex_);
            // Under threadsMutex_, against stop(): a stop made during the end
            // delay cancels the report for good.
            if (current_.get() == self && self->running.load() && state_.load() == Playing &&
                endSeen_.load()) {
                self->running = false;
                ended_.push_back(std::move(current_));
                detached = true;
            }
        }
        if (detached)
            callback_->onPlayCompleted();
        break;
    }
    self->finished = true;
}

uint32_t CFpgaRender::getBytesWritten()
{
    return bytesWritten_.load();
}

uint32_t CFpgaRender::getFramesPlayed()
{
    return framesPlayed_.load();
}

void CFpgaRender::resetCounters()
{
    // While playing, the render thread or write() may be adding to the counters, so they are
    // cleared only in a pause.
    if (state_.load() != Paused)
        return;
    framesPlayed_ = 0;
    bytesWritten_ = 0;
}

int CFpgaRender::getVolume()
{
    return volume_.load();
}

void CFpgaRender::setVolume(int volume)
{
    if (library_ != nullptr && library_->devSetVolume != nullptr)
        library_->devSetVolume(FpgaAttenuationForVolume(volume));
    volume_ = volume;
}

void CFpgaRender::getVolumeRange(int& minVolume, int& maxVolume)
{
    minVolume = 0;
    maxVolume = 100;
}

bool CFpgaRender::isMuted()
{
    return muted_.load();
}

void CFpgaRender::setMute(int mute)
{
    int on = mute != 0 ? 1 : 0;
    if (library_ != nullptr && library_->devSetMute != nullptr)
        library_->devSetMute(on);
    muted_ = on != 0;
}

int CFpgaRender::getCaps(int& maxRate, int& minRate, int& channels1, int& channels2, int& bits1,
                         int& bits2)
{
    // The environment is read at each call. The fixed two channels of 32 bits match the 8 bytes
    // per frame that transfer() counts with, so change both together.
    maxRate = MaxSampleRateSetting();
    minRate = kMinSampleRate;
    channels1 = 2;
    channels2 = 2;
    bits1 = 32;
    bits2 = 32;
    return 0;
}

void CFpgaRender::setPushMode(int pushMode)
{
    pushMode_ = pushMode;
}

int CFpgaRender::getPushMode()
{
    return pushMode_.load();
}

int CFpgaRender::getBufferSize()
{
    // setDeviceRate() writes the size under the same mutex. The call can wait for as long as a
    // transfer holds it.
    ScopedLock lock(mutex_);
    return bufferSize_;
}

int CFpgaRender::getDeviceRate()
{
    return deviceRate_.load();
}
