/*
 * Drives one music source at a time from opening to playback, with state_ deciding which request
 * is accepted. Callers' requests become heap-allocated commands in commands_, and the file-read
 * thread executes them, since it alone touches the reader while it runs. Decoded bytes reach the
 * render through ringBuffer_, which onReadData empties when the render asks for data. Events
 * travel back through postEvent to the handler. init() must succeed before open(), and open() only
 * queues the work; Play() starts the output once the state is Opened.
 */
#include "engine/HiFiMusicPlayer.h"

#include <sched.h>

#include <chrono>
#include <cstdio>

#include "Common.h"
#include "audio/CircleBuffer.h"
#include "audio/FpgaRender.h"
#include "media/Metadata.h"
#include "plugin/PluginMgr.h"
#include "reader/AVFileReaderExt.h"

// The engine's life cycle, its requests and queries, the render callbacks and
// the commands the file-read thread executes (the open command, the thread
// itself and the output set-up are in HiFiMusicPlayerReadThread.cpp).

CHiFiMusicPlayer::CHiFiMusicPlayer() : metadata_(new CMetadata()) {}

CHiFiMusicPlayer::~CHiFiMusicPlayer() {
    // Whatever uninit has not released yet (an init that failed half way).
    if (state_.load() != 0 || reader_ || render_ || ringBuffer_ || pluginMgr_) uninit();
    for (CPlayerCommandBase* command : commands_) delete command;
    commands_.clear();
}

// ---------------------------------------------------------------- life cycle

void* CHiFiMusicPlayer::threadEntry(void* self) {
    // pthread_create takes a plain function, so the object travels as the void pointer and is cast
    // back here. The object must outlive the thread, which uninit() ensures by joining it.
    static_cast<CHiFiMusicPlayer*>(self)->fileReadThread();
    return nullptr;
}

// Returns 0 on success, unlike open(), where 0 means refused. A non-null reader_ counts as
// initialised even while state_ is still 0, so a second call cannot overwrite the existing
// objects.
int CHiFiMusicPlayer::init() {
    if (state_.load() != 0 || reader_) return -1;
    reader_ = new CAVFileReaderExt();
    pluginMgr_ = new CPluginMgr();
    printf("debug: load media source plugins \r\n");
    pluginMgr_->loadPlugins();
    printf("debug: CAVFileReaderExt \r\n");
    reader_->setCancelFlag(&cancelOpen_);
    int result = reader_->init();
    // The reader and plugin manager stay allocated on this path. Until uninit() has released them,
    // another init() returns -1.
    if (result != 0) return result;

    ringBuffer_ = new CCircleBuffer();
    render_ = new CFpgaRender(this);
    int maxRate = 0, minRate = 0, ch1 = 0, ch2 = 0, bits1 = 0, bits2 = 0;
    render_->getCaps(maxRate, minRate, ch1, ch2, bits1, bits2);
    printf("support sample rate range:%d - %d\r\n", maxRate, minRate);
    reader_->setSupportSampleRate(maxRate, minRate);
    ringBuffer_->allocate(kRingBufferBytes);
    state_.store(static_cast<int>(EngineState::Idle));
    // Set before the thread is created, so that the new thread cannot find the flag still false
    // and take it for a shutdown.
    running_.store(true);

    // Ask for round-robin real-time scheduling; without the privilege (or
    // where the policy is not available) the thread runs with the default.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Without explicit scheduling a new thread inherits its creator's policy, and the policy and
    // priority set below would be ignored.
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_RR);
    sched_param param{};
    // Ten below the top leaves room for more urgent real-time threads. On Linux the maximum is 99,
    // which gives 89.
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
    // Tells uninit() that there is a thread to join. On the failure path above it is still false,
    // so uninit() skips the join there.
    threadStarted_ = true;
    return 0;
}

// Ends the thread first and frees the objects it uses only after the join. Must not be called from
// the read thread, which would then be joining itself. Null pointers are skipped, so it also suits
// a half-finished init().
void CHiFiMusicPlayer::uninit() {
    running_.store(false);
    // An open still blocked on its source (a stalled network server, a slow
    // probe) must not hold the join up until its read time-out.
    cancelOpen_.store(true);
    if (reader_) reader_->interrupt();
    wakeReadThread();
    if (threadStarted_) {
        pthread_join(readThread_, nullptr);
        threadStarted_ = false;
    }
    {
        // Commands the thread never reached are still owned by the queue and are freed here
        // unexecuted.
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
    // Zero means not initialised: stop() returns at once, and init() accepts a new start now that
    // reader_ is null as well.
    state_.store(0);
}

void CHiFiMusicPlayer::setMessageHandler(IMessageHandler* handler) { handler_.store(handler); }

// ---------------------------------------------------------------- events

bool CHiFiMusicPlayer::onReadThread() const {
    return readThreadId_.load() == std::this_thread::get_id();
}

// Events raised by the read thread during a pass are held back for deliverEvents(), so the handler
// is not called in the middle of that work. Events from other threads go out at once, on the
// calling thread. The thread test comes first, so no other thread reads inPass_ here.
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
    // The list is emptied before the first call, because a handler may cause new events to be
    // posted. Those land in pendingEvents_ and leave the vector being walked untouched.
    events.swap(pendingEvents_);
    for (const Event& e : events) {
        // Loaded anew for each event, so that a handler replaced or cleared by an earlier callback
        // is not called for the remaining ones.
        IMessageHandler* handler = handler_.load();
        if (handler) handler->onPlayerMessage(e.code, e.a, e.b);
    }
}

// ---------------------------------------------------------------- requests

int CHiFiMusicPlayer::play(const std::string& url) { return open(url, 0, -1); }

// Returns 1 when the open has been queued and 0 when it was refused; the outcome of the open
// itself is not known yet. Positions are in milliseconds, and an endMs of -1, as play() passes,
// sets no end.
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
        // The earlier isFree() test is only a quick refusal. Another owner may take the render in
        // between, so this lock decides. closeOutput() gives it back.
        if (render_->lock(kOwnerName) != 0) {
            printf("Audio Render Device is busy, %s is using audio render \r\n",
                   render_->getOwner().c_str());
            return 0;
        }
        render_->setPushMode(0);
        startMs_.store(startMs);
        endMs_.store(endMs);
        state_.store(static_cast<int>(EngineState::Idle));
        // The flag may still be set from an earlier stop() and would abandon the new open as well.
        // It is cleared before the command is queued, so that a later stop() is not undone.
        cancelOpen_.store(false);
        printf("debug:start open music file\r\n");
        setUrl(url);
        // Set before the command is queued: from then on a second open() is refused, and stop()
        // knows there is an open to cancel even though the state is Idle.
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

// Runs the close directly on the read thread. From any other thread it queues a Stop command and
// waits a limited time for it, because waiting on the read thread itself would hold up the very
// command waited for.
void CHiFiMusicPlayer::stop() {
    printf("CHiFiMusicPlayer::stop()\r\n");
    int state = state_.load();
    if (state == 0) return;
    // Idle with an open still pending (a plugin converting its address, a
    // slow source) is stopped too: the pending open is abandoned.
    if (state == static_cast<int>(EngineState::Idle) && !loading_.load()) return;
    if (onReadThread()) {
        state_.store(static_cast<int>(EngineState::Stopping));
        // closeLocked() expects mutex_ to be held. Within a pass it is called without taking the
        // lock again; outside one the lock is taken here.
        if (inPass_) {
            closeLocked();
        } else {
            ScopedLock guard(mutex_);
            closeLocked();
        }
        printf("debug: in same thread,stop ok \r\n");
        return;
    }
    // An open that is still being set up (a plugin converting, a stalled
    // network source) is given up: its blocking reads end at once and it
    // finishes without an event (the read thread looks at the flag before,
    // while and after it opens).
    const bool cancelling = loading_.load();
    if (cancelling) {
        cancelOpen_.store(true);
        if (reader_) reader_->interrupt();
    }
    // Leaving Playing makes onReadData() hand out nothing more, and a seek still in the queue is
    // skipped because it requires the Seeking state.
    state_.store(static_cast<int>(EngineState::Stopping));
    printf("push stop command to queue\r\n");
    pushCommand(new CPlayerCommandBase(CPlayerCommandBase::Stop));
    printf("wait stop command execute ....\r\n");
    bool done = false;
    const int checks = cancelling ? kCancelWaitChecks : kStopWaitChecks;
    for (int i = 0; i < checks; ++i) {
        // When an open is being cancelled, Idle alone is not enough: loading_ must have dropped
        // too, or the caller's next open() would be refused as still loading.
        if (state_.load() == static_cast<int>(EngineState::Idle) && !(cancelling && loading_.load())) {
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
    // Called from another thread, this becomes a stop() request, whose Stop command arrives here
    // again on the read thread and does the real close. Once running_ is false, any thread may
    // close directly.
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

// The output is stopped before the buffer that feeds it is emptied. The owner is compared before
// unlocking, so that a render held by someone else is not released.
void CHiFiMusicPlayer::closeOutput() {
    if (render_) {
        render_->stop();
        render_->close();
    }
    if (ringBuffer_) ringBuffer_->discard();
    if (render_ && render_->getOwner() == kOwnerName) render_->unlock(kOwnerName);
}

void CHiFiMusicPlayer::pause() {
    int expected = static_cast<int>(EngineState::Playing);
    // The exchange succeeds only from Playing, so a stop or seek that changes the state at the
    // same moment is not overwritten with Paused.
    if (state_.compare_exchange_strong(expected, static_cast<int>(EngineState::Paused))) {
        render_->pause();
    }
}

// Starts the output after an open or a completed seek (Opened) or after a pause (Paused). In any
// other state the handler gets a PlayError event with code -2.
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

// Accepted only while paused or playing. The state becomes Seeking at once, so a second seek is
// ignored until the first has completed, and requests do not pile up. Completion leaves the state
// at Opened, and Play() is needed to go on.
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

// Takes ownership of the command. The lock is released before the wake-up, so the read thread does
// not wake just to wait for mutex_.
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

// Length in milliseconds of the section being played, while the source duration is in seconds. A
// 300 s source opened with 60000 and 180000 gives 120000; with 60000 and -1 it gives 300000 -
// 60000 = 240000. A negative start selects the whole source.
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
    // In DSD-direct output the render's frames are counted at a fixed 352800 per second, whatever
    // outRate_ holds.
    double rate = (outputMode_.load() == static_cast<int>(OutputMode::DsdDirect) && dsdDirect_.load())
                      ? 352800.0
                      : outRate_.load();
    double base = seekBaseMs_.load();
    if (rate <= 0) return base;
    // The render counts frames, which are added to the last seek target. With a base of 30000 ms,
    // 88200 frames at 44100 Hz add 2000 ms, giving 32000.
    return base + render_->getFramesPlayed() / rate * 1000.0;
}

int CHiFiMusicPlayer::getSampleRate() {
    bool open = isOpened();
    // With DSD-direct output and a DSD source, the source's DSD code is reported in place of the
    // output rate. When nothing is open the answer is 44100 in either mode.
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

// The object stays owned by the player and is reused: clearStreamInfo() empties it on every close,
// so callers must neither delete it nor rely on its contents afterwards.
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

// Resets to the values the queries treat as unknown: a zero rate or channel count makes them fall
// back to 44100 and 2, and 32 matches the bit depth reported when nothing is open.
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
    // Only the call that moves Playing to Paused notifies, so a repeated callback, or one that
    // comes after a stop, sends nothing. The handler is called directly and not through
    // postEvent().
    if (handler && state_.compare_exchange_strong(expected, static_cast<int>(EngineState::Paused))) {
        printf("debug:send play completed notification\r\n");
        handler->onPlayerMessage(static_cast<int>(PlayerMessage::PlayCompleted), 0, 0);
    }
}

void CHiFiMusicPlayer::onError(int code) {
    if (!handler_.load()) return;
    // Cleared before the event goes out, so that a handler answering the error with a new open()
    // is not refused as still loading.
    loading_.store(false);
    postEvent(static_cast<int>(PlayerMessage::PlayError), code, 0);
}

void CHiFiMusicPlayer::onEvent(int value) {
    if (!handler_.load()) return;
    postEvent(static_cast<int>(PlayerMessage::RenderEvent), value, 0);
}


// ---------------------------------------------------------------- commands

int CHiFiMusicPlayer::executeCommand(CPlayerCommandBase* command) {
    switch (command->type) {
    case CPlayerCommandBase::Open:
        return executeOpen(static_cast<COpenMusicCommand*>(command));
    case CPlayerCommandBase::Seek:
        // A stop() issued after the seek was queued has already changed the state. The seek is
        // then dropped, and no SeekCompleted event follows.
        if (state_.load() == static_cast<int>(EngineState::Seeking)) {
            seekFile(static_cast<CPlayerSeekCommand*>(command));
            bufferReadySent_.store(false);
            // A seek back from the end gives the source data again. With the flag left set,
            // onReadData() would report the end as soon as the buffer ran empty.
            endOfSource_.store(false);
            state_.store(static_cast<int>(EngineState::Opened));
            printf("seek completed ....\r\n");
            postEvent(static_cast<int>(PlayerMessage::SeekCompleted));
        }
        return 0;
    case CPlayerCommandBase::Stop:
        printf("execute stop command \r\n");
        // Runs on the read thread, so closeMusicFile() closes the source itself instead of turning
        // back into stop(). The Idle state it sets is what the waiting stop() looks for.
        if (state_.load() > 0) closeLocked();
        state_.store(static_cast<int>(EngineState::Idle));
        return 0;
    default:
        return 0;
    }
}
