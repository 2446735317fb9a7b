/*
 * A background thread pulls packets from the demuxer into a linked queue, and readPacket hands
 * them from there to the decoding side. Opening opens the source, moves it to the start position,
 * resets the queue state and only then starts the thread; closing ends and joins the thread before
 * the source goes away and the queue is emptied. demuxMutex_ guards the demuxer and the queue has
 * its own mutex. The atomic flags tell the thread to exit (running_), to hold off during a seek
 * (readingEnabled_) or to idle at the end of the input (readAheadEnded_).
 */
#include "reader/AVFileReaderExt.h"

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {
void pauseFor(std::chrono::microseconds span) { std::this_thread::sleep_for(span); }
}  // namespace

CAVFileReaderExt::CAVFileReaderExt() = default;

CAVFileReaderExt::~CAVFileReaderExt() {
    // The base destructor can no longer reach this class's close.
    closeFile();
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
    // Plain open passes 0.0 and so skips the seek. The base seek is enough here: no thread
    // competes for the demuxer yet and nothing is queued.
    if (seconds > 0.000006) {
        if (audioCd)
            printf("openAudioCD and seek to : %0.2fs\r\n", seconds);
        else
            printf("openFile and seek:%0.2fs\r\n", seconds);
        result = CAVFileReader::seek(seconds);
        if (result != 0) return result;
    }

    {
        // closeFile leaves abort set, which would make readPacket return -1 and the thread discard
        // its packets, so it is cleared before the thread starts.
        std::lock_guard<std::mutex> guard(queue_.mutex);
        queue_.count = 0;
        queue_.abort = 0;
    }
    queuePresent_ = 1;
    readingEnabled_ = 1;
    // Must be set before the thread starts, because its loop tests this flag first and would exit
    // at once.
    running_ = 1;
    readAheadEnded_ = 0;
    if (!startThread(!audioCd)) {
        running_ = 0;
        readingEnabled_ = 0;
        printf("create read thread fails\r");
        return -1;
    }
    return 0;
}

// False means that not even a thread with default scheduling could be created. threadStarted_
// records that there is a thread to join, which closeFile relies on.
bool CAVFileReaderExt::startThread(bool realtime) {
    realtime_ = false;
    if (realtime) {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        sched_param param{};
        // Linux gives both real-time policies the range 1 to 99, so this is 97.
        param.sched_priority = sched_get_priority_max(SCHED_FIFO) - 2;
        // Without explicit scheduling the thread would inherit its creator's policy and ignore the
        // two attributes set after it.
        bool ok = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
                  pthread_attr_setschedpolicy(&attributes, SCHED_RR) == 0 &&
                  pthread_attr_setschedparam(&attributes, &param) == 0;
        if (ok && pthread_create(&readAheadThreadId_, &attributes, &threadEntry, this) == 0) {
            pthread_attr_destroy(&attributes);
            threadStarted_ = true;
            realtime_ = true;
            return true;
        }
        pthread_attr_destroy(&attributes);
        // Without the privilege for real-time scheduling: default scheduling.
        printf("read thread runs with default scheduling\r\n");
    }
    if (pthread_create(&readAheadThreadId_, nullptr, &threadEntry, this) != 0) return false;
    threadStarted_ = true;
    return true;
}

void* CAVFileReaderExt::threadEntry(void* self) {
    static_cast<CAVFileReaderExt*>(self)->readAheadThread();
    return nullptr;
}

void CAVFileReaderExt::readAheadThread() {
    using std::chrono::microseconds;
    readAheadEnded_ = 0;
    // Both pointers are taken once for the life of the thread, which holds because closeFile joins
    // it before the base class closes the source.
    AVStream* audio = audioStream_;
    AVFormatContext* demuxer = demuxer_;
    AVPacket* packet = av_packet_alloc();
    // Raising the end flag lets readPacket report the end; otherwise its caller would get 0 again
    // and again.
    if (!packet) {
        readAheadEnded_ = 1;
        return;
    }
    while (running_) {
        // With a limit of 128, reading pauses at 128 queued packets and resumes at 127.
        if (!readingEnabled_ || queue_.count > kQueueLimit - 1) {
            // A seek in progress wakes us when it is done; a full queue is
            // looked at again after 10 ms.
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wakeCv_.wait_for(lock, std::chrono::milliseconds(10), [this] {
                return !running_ || (readingEnabled_ && !readAheadEnded_ &&
                                     queue_.count <= kQueueLimit - 1);
            });
            continue;
        }
        if (readAheadEnded_) {
            // Nothing to read until a seek (which clears the flag) or the
            // close; both wake us. The bound only guards against a lost wake.
            std::unique_lock<std::mutex> lock(wakeMutex_);
            wakeCv_.wait_for(lock, std::chrono::milliseconds(100),
                             [this] { return !running_ || !readAheadEnded_; });
            continue;
        }
        {
            // seek holds this lock while it moves the demuxer and empties the queue, so a packet
            // is read and queued either wholly before or wholly after a seek.
            std::lock_guard<std::recursive_mutex> guard(demuxMutex_);
            // A seek may have taken the demuxer meanwhile.
            if (!readingEnabled_ || !running_) continue;
            int result = av_read_frame(demuxer, packet);
            if (result >= 0 && pastSourceEnd(packet)) {
                av_packet_unref(packet);
                result = AVERROR_EOF;
            }
            // Any negative result ends the read-ahead, a read error as well as the end of the
            // file.
            if (result < 0) {
                noteInputState(result);
                readAheadEnded_ = 1;
            } else {
                readAheadEnded_ = 0;
                bool queued = false;
                // The packet needs its own reference to the data, since it stays queued while
                // later reads go on. Packets of other streams are dropped.
                if (audio && packet->stream_index == audio->index &&
                    av_packet_make_refcounted(packet) == 0) {
                    auto* node = new PacketNode();
                    node->packet = av_packet_alloc();
                    if (node->packet) {
                        // The move leaves packet blank, so the unref after this block releases
                        // only packets that were not queued.
                        av_packet_move_ref(node->packet, packet);
                        std::lock_guard<std::mutex> queueGuard(queue_.mutex);
                        if (!queue_.abort) {
                            if (queue_.last)
                                queue_.last->next = node;
                            else
                                queue_.first = node;
                            queue_.last = node;
                            queue_.count++;
                            queued = true;
                        }
                    }
                    if (queued) {
                        queue_.condition.notify_one();
                    } else {
                        av_packet_free(&node->packet);
                        delete node;
                    }
                }
                av_packet_unref(packet);
            }
        }
        // demuxMutex_ is free during this pause, which gives a waiting seek the chance to take it.
        pauseFor(microseconds(readAheadEnded_ ? 100 : 10));
    }
    av_packet_free(&packet);
}

// Returns 1 with a packet, 0 when none is ready yet, AVERROR_EOF at the end and -1 after an abort.
int CAVFileReaderExt::readPacket(AVFormatContext* demuxer, AVPacket* packet) {
    // The end flag is read before the count: it is raised only after the
    // last packet was queued, so an empty queue behind it is truly the end.
    bool ended = readAheadEnded_.load() != 0;
    if (queue_.count < 1) return ended ? AVERROR_EOF : 0;

    std::unique_lock<std::mutex> lock(queue_.mutex);
    // A seek can empty the queue between the count test and this lock, so the wait is bounded and
    // a timeout returns 0.
    while (!queue_.abort && !queue_.first) {
        if (queue_.condition.wait_for(lock, std::chrono::milliseconds(100)) ==
            std::cv_status::timeout)
            return 0;
    }
    if (queue_.abort) return -1;
    PacketNode* node = queue_.first;
    queue_.first = node->next;
    // The thread appends through last, so it must not keep pointing at a node that is about to be
    // deleted.
    if (!queue_.first) queue_.last = nullptr;
    queue_.count--;
    lock.unlock();

    av_packet_unref(packet);
    av_packet_move_ref(packet, node->packet);
    av_packet_free(&node->packet);
    delete node;
    return 1;
}

void CAVFileReaderExt::flushQueue() {
    std::lock_guard<std::mutex> guard(queue_.mutex);
    PacketNode* node = queue_.first;
    while (node) {
        PacketNode* next = node->next;
        av_packet_free(&node->packet);
        delete node;
        node = next;
    }
    queue_.first = queue_.last = nullptr;
    queue_.count = 0;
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

// Callers change the flags first. Taking the mutex then ensures that the thread either sees the
// new values in its test or is already waiting and gets the notification.
void CAVFileReaderExt::wakeReadAhead() {
    std::lock_guard<std::mutex> guard(wakeMutex_);
    wakeCv_.notify_all();
}

int CAVFileReaderExt::closeFile() {
    if (running_ || threadStarted_) {
        running_ = 0;
        readingEnabled_ = 0;
        interrupt();  // a read blocked on a stalled source gives up
        wakeReadAhead();
        printf("debug:wait read thread end....\r");
        if (threadStarted_) pthread_join(readAheadThreadId_, nullptr);
        threadStarted_ = false;
        printf("debug:wait read thread end ok\r");
    }
    // The thread reads through the demuxer until it is joined, so the base close must come after
    // the join.
    int result = CAVFileReader::close();
    if (queuePresent_) {
        {
            std::lock_guard<std::mutex> guard(queue_.mutex);
            // A readPacket call still waiting for a packet wakes up and returns -1.
            queue_.abort = 1;
        }
        queue_.condition.notify_all();
        flushQueue();
        queuePresent_ = 0;
    }
    readAheadEnded_ = 0;
    printf("debug: CAVFileReaderExt::closeFile() ok\r");
    return result;
}
