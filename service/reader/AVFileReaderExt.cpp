#include "reader/AVFileReaderExt.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

CAVFileReaderExt::CAVFileReaderExt() : spent_(av_packet_alloc()) {}

CAVFileReaderExt::~CAVFileReaderExt() {
    // The base destructor can no longer reach this class's close.
    closeFile();
    stopThread();
    av_packet_free(&spent_);
}

void CAVFileReaderExt::uninit() {
    closeFile();
    stopThread();
    CAVFileReader::uninit();
}

void CAVFileReaderExt::stopThread() {
    if (!threadStarted_) return;
    exit_ = true;
    wakeReadAhead();
    pthread_join(readAheadThreadId_, nullptr);
    threadStarted_ = false;
    exit_ = false;
    realtime_ = false;
    readAheadCpu_ = -1;
}

int CAVFileReaderExt::open(const char* address) { return openFile(address, 0.0); }

int CAVFileReaderExt::openAudioCdInput(const char* address) { return openAudioCD(address, 0.0); }

int CAVFileReaderExt::openFile(const char* address, double seconds) {
    return openWithReadAhead(address, seconds, false);
}

int CAVFileReaderExt::openAudioCD(const char* address, double seconds) {
    return openWithReadAhead(address, seconds, true);
}

int CAVFileReaderExt::openWithReadAhead(const char* address, double seconds, bool audioCd) {
    if (running_) return -1;  // a source is open
    int result = audioCd ? CAVFileReader::openAudioCdInput(address) : CAVFileReader::open(address);
    if (result != 0) return result;
    if (seconds > 0.000006) {
        if (audioCd)
            printf("openAudioCD and seek to : %0.2fs\r\n", seconds);
        else
            printf("openFile and seek:%0.2fs\r\n", seconds);
        result = CAVFileReader::seek(seconds);
        if (result != 0) return result;
    }

    flushQueue();
    // Network sources (their reads wait on the peer, and TLS costs CPU of
    // its own) and audio CDs (the paranoia checks are heavy) read anywhere.
    followDecoder_ = !audioCd && !strstr(address, "://");
    queue_.abort = 0;
    queuePresent_ = 1;
    readAheadEnded_ = 0;
    // The thread lives across opens (parked between sources): starting and
    // joining one per track cost more than reading a short track ahead.
    if (threadStarted_) {
        placeThread(!audioCd);
    } else {
        readAheadCpu_ = -1;
        besideDecoder_ = false;
        if (!startThread(!audioCd)) {
            printf("create read thread fails\r");
            return -1;
        }
    }
    readingEnabled_ = 1;
    running_ = 1;
    wakeReadAhead();
    return 0;
}

void CAVFileReaderExt::placeThread(bool realtime) {
    // Without the privilege (refused at the start) it is not asked again.
    if (realtime != realtime_ && !(realtime && realtimeRefused_)) {
        sched_param param{};
        int policy = SCHED_OTHER;
        if (realtime) {
            policy = SCHED_RR;
            param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 2;
        }
        if (pthread_setschedparam(readAheadThreadId_, policy, &param) == 0) {
            realtime_ = realtime;
        } else if (realtime) {
            realtimeRefused_ = true;
            printf("read thread runs with default scheduling\r\n");
        }
    }
    if (followDecoder_) {
        keepReadAheadBeside();
        return;
    }
    besideDecoder_ = false;
    if (readAheadCpu_ < 0) return;
    // From beside the decoder back to any CPU the thread was allowed.
    pthread_setaffinity_np(readAheadThreadId_, sizeof(allowedCpus_), &allowedCpus_);
    readAheadCpu_ = -1;
}

void CAVFileReaderExt::keepReadAheadBeside() {
    if (!followDecoder_ || !threadStarted_) return;
    int cpu = sched_getcpu();
    if (cpu < 0 || cpu == readAheadCpu_ || cpu >= CPU_SETSIZE) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(readAheadThreadId_, sizeof(set), &set) != 0) {
        // Not allowed here (a CPU set that excludes it): it runs anywhere.
        followDecoder_ = false;
        return;
    }
    readAheadCpu_ = cpu;
    besideDecoder_.store(true, std::memory_order_relaxed);
}

bool CAVFileReaderExt::startThread(bool realtime) {
    realtime_ = false;
    if (sched_getaffinity(0, sizeof(allowedCpus_), &allowedCpus_) != 0) {
        CPU_ZERO(&allowedCpus_);
        for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &allowedCpus_);
    }
    // A local file's thread starts on this (the decoding) thread's CPU.
    int cpu = followDecoder_ ? sched_getcpu() : -1;
    if (cpu >= CPU_SETSIZE) cpu = -1;
    auto create = [this](bool roundRobin, int onCpu) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        bool ok = true;
        if (roundRobin) {
            sched_param param{};
            param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 2;
            ok = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
                 pthread_attr_setschedpolicy(&attributes, SCHED_RR) == 0 &&
                 pthread_attr_setschedparam(&attributes, &param) == 0;
        }
        if (ok && onCpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(onCpu, &set);
            ok = pthread_attr_setaffinity_np(&attributes, sizeof(set), &set) == 0;
        }
        ok = ok && pthread_create(&readAheadThreadId_, &attributes, &threadEntry, this) == 0;
        pthread_attr_destroy(&attributes);
        return ok;
    };
    // Real-time first, then (without the privilege for it) default
    // scheduling; each on the CPU, then (a CPU set that does not allow it)
    // anywhere.
    std::vector<std::pair<bool, int>> attempts;
    for (bool roundRobin : {true, false}) {
        if (roundRobin && !realtime) continue;
        if (cpu >= 0) attempts.emplace_back(roundRobin, cpu);
        attempts.emplace_back(roundRobin, -1);
    }
    for (const auto& [roundRobin, onCpu] : attempts) {
        if (!create(roundRobin, onCpu)) continue;
        threadStarted_ = true;
        realtime_ = roundRobin;
        realtimeRefused_ = realtime && !realtime_;
        if (realtimeRefused_) printf("read thread runs with default scheduling\r\n");
        if (onCpu >= 0) {
            readAheadCpu_ = onCpu;
            besideDecoder_ = true;
        } else {
            followDecoder_ = false;
        }
        return true;
    }
    return false;
}

void* CAVFileReaderExt::threadEntry(void* self) {
    static_cast<CAVFileReaderExt*>(self)->readAheadThread();
    return nullptr;
}

PacketQueue::PacketQueue() {
    for (AVPacket*& slot : slots) slot = av_packet_alloc();
}

PacketQueue::~PacketQueue() {
    for (AVPacket*& slot : slots) av_packet_free(&slot);
}

bool CAVFileReaderExt::waitUntilReadable() {
    auto readable = [this] {
        return running_ && readingEnabled_ && !readAheadEnded_ && queue_.hasRoom();
    };
    if (readable()) return true;
    if (!running_) {
        // Parked between sources until the next open or the reader's end.
        std::unique_lock<std::mutex> lock(queue_.mutex);
        queue_.condition.wait_for(lock, std::chrono::seconds(1),
                                  [this] { return running_ || exit_; });
        return false;
    }
    // A full queue waits for the decoder to take it down to the refill
    // level; a seek or the close wakes the other waits. The bounds only
    // guard against a wake that never comes.
    bool full = queue_.count() >= kQueueLimit;
    // A decoder waiting for a batch takes the full queue now.
    if (full) wakeConsumer();
    std::unique_lock<std::mutex> lock(queue_.mutex);
    queue_.producerWaiting = true;
    queue_.producerWaitingForRoom = full;
    queue_.condition.wait_for(lock, std::chrono::milliseconds(full ? 10 : 100), [this, full] {
        if (!running_ || exit_) return true;
        if (!readingEnabled_ || readAheadEnded_) return false;
        return full ? queue_.count() <= kRefillLevel : true;
    });
    queue_.producerWaitingForRoom = false;
    queue_.producerWaiting = false;
    return false;
}

void CAVFileReaderExt::wakeConsumer() {
    if (!queue_.consumerWaiting.load(std::memory_order_relaxed)) return;
    { std::lock_guard<std::mutex> guard(queue_.mutex); }
    queue_.filled.notify_one();
}

int CAVFileReaderExt::readAheadOnce(AVPacket* packet) {
    int result = demuxPacket(demuxer_, packet);
    if (inputHasNothingYet(result)) return result;
    if (result < 0) {
        readAheadEnded_ = 1;  // after the last packet was counted
        wakeConsumer();
        return result;
    }
    if (audioStream_ && packet->stream_index == audioStream_->index) {
        // Written only when it changes: the decoding side reads it per packet.
        if (readAheadEnded_.load(std::memory_order_relaxed)) readAheadEnded_ = 0;
        unsigned tail = queue_.tail.load(std::memory_order_relaxed);
        // The demuxer's packet is queued as it is: its data is not copied.
        if (!queue_.abort.load(std::memory_order_relaxed) && queue_.hasRoom() &&
            (packet->buf || av_packet_make_refcounted(packet) == 0)) {
            AVPacket* slot = queue_.slots[tail % kQueueLimit];
            av_packet_unref(slot);  // the spent packet the consumer left here
            av_packet_move_ref(slot, packet);
            queue_.tail.store(tail + 1, std::memory_order_release);
            // Beside the decoder, a decoder woken now would only be moved
            // to another CPU: it is woken when this thread stops.
            if (queue_.consumerWaiting.load(std::memory_order_relaxed) &&
                !besideDecoder_.load(std::memory_order_relaxed) &&
                queue_.count() >= kDeliverBatch)
                wakeConsumer();
        }
    }
    av_packet_unref(packet);
    return result;
}

void CAVFileReaderExt::readAheadThread() {
    readAheadEnded_ = 0;
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        readAheadEnded_ = 1;
        return;
    }
    while (!exit_) {
        if (!waitUntilReadable()) continue;
        int result;
        {
            std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
            // A seek may have taken the demuxer meanwhile; it flushes the
            // queue before reading is enabled again, so a packet queued here
            // is never from before a seek.
            if (!readingEnabled_ || !running_) continue;
            result = readAheadOnce(packet);
        }
        // Nothing yet (the demuxer asks to come back): as the plain reader,
        // try again shortly instead of taking it for the end.
        if (inputHasNothingYet(result)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    av_packet_free(&packet);
}

int CAVFileReaderExt::readPacket(AVFormatContext* demuxer, AVPacket* packet) {
    (void)demuxer;
    if (queue_.abort.load(std::memory_order_relaxed)) return -1;
    if (!queue_.hasPacket()) {
        // The end flag is read before the tail: it is raised only after the
        // last packet was queued, so an empty queue behind it is the end.
        bool ended = readAheadEnded_ != 0;
        if (!queue_.hasPacket() && !ended && running_) {
            keepReadAheadBeside();
            std::unique_lock<std::mutex> lock(queue_.mutex);
            queue_.consumerWaiting = true;
            queue_.filled.wait_for(lock, std::chrono::milliseconds(kEmptyWaitMs), [this] {
                return queue_.abort || readAheadEnded_ || queue_.count() >= kDeliverBatch ||
                       queue_.producerWaiting;
            });
            queue_.consumerWaiting = false;
            if (queue_.abort) return -1;
            ended = readAheadEnded_ != 0;
        }
        if (!queue_.hasPacket()) return ended ? AVERROR_EOF : 0;
    }
    unsigned head = queue_.head.load(std::memory_order_relaxed);
    releasePacket(packet);
    AVPacket* slot = queue_.slots[head % kQueueLimit];
    av_packet_move_ref(packet, slot);
    // The spent packet goes back in the emptied slot, for the read-ahead
    // thread to free before it fills the slot again.
    if (spent_) av_packet_move_ref(slot, spent_);
    queue_.head.store(head + 1, std::memory_order_release);
    // Only a thread waiting for room is woken: one that waits at the end of
    // the input or for a seek would wake for every packet taken.
    if (queue_.producerWaitingForRoom.load(std::memory_order_relaxed) &&
        static_cast<int>(queue_.tailSeen.load(std::memory_order_relaxed) - (head + 1)) <=
            kRefillLevel &&
        queue_.count() <= kRefillLevel) {
        keepReadAheadBeside();
        wakeReadAhead();
    }
    return 1;
}

void CAVFileReaderExt::releasePacket(AVPacket* packet) {
    if (!spent_ || (!packet->buf && packet->side_data_elems == 0)) {
        av_packet_unref(packet);  // nothing the other thread allocated
        return;
    }
    // Only one spent packet is kept; an earlier one (none in the usual
    // release, read order) is freed here.
    av_packet_unref(spent_);
    av_packet_move_ref(spent_, packet);
}

void CAVFileReaderExt::flushQueue() {
    // The producer cannot push meanwhile (see PacketQueue). Queued and
    // spent packets alike are freed.
    for (AVPacket* slot : queue_.slots) av_packet_unref(slot);
    if (spent_) av_packet_unref(spent_);
    queue_.head = 0;
    queue_.tail = 0;
    queue_.tailSeen = 0;
    queue_.headSeen = 0;
}

// Clearing readingEnabled_ first keeps the thread from starting another read while this call waits
// for the lock. Even when the base seek fails, the queue is emptied and reading resumes.
int CAVFileReaderExt::seek(double seconds) {
    readingEnabled_ = 0;
    int result;
    {
        // Waits for a read in progress to leave the demuxer; the queue is
        // emptied before the read-ahead thread can read again, so nothing
        // from before the seek is decoded after it.
        std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
        result = CAVFileReader::seek(seconds);
        flushQueue();
        readAheadEnded_ = 0;
    }
    readingEnabled_ = 1;
    wakeReadAhead();
    return result;
}

void CAVFileReaderExt::wakeReadAhead() {
    { std::lock_guard<std::mutex> guard(queue_.mutex); }
    queue_.condition.notify_all();
}

int CAVFileReaderExt::closeFile() {
    if (running_) {
        running_ = 0;
        readingEnabled_ = 0;
        interrupt();  // a read blocked on a stalled source gives up
        wakeReadAhead();
    }
    int result;
    {
        // Waits for a read in progress to leave the demuxer; the thread
        // reads again only once an open sets running_, so it parks now.
        std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
        result = CAVFileReader::close();
        if (queuePresent_) {
            queue_.abort = 1;
            flushQueue();
            queuePresent_ = 0;
        }
    }
    readAheadEnded_ = 0;
    printf("debug: CAVFileReaderExt::closeFile() ok\r");
    return result;
}
