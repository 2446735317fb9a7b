// Media reader with a read-ahead thread: the thread demuxes audio packets
// into a bounded queue and the decoding calls take them from there, so a
// slow input stalls only the read-ahead thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "reader/AVFileReader.h"

// The packets read ahead: a ring of packets allocated once per reader, so
// queueing a packet only moves its references. One producer (the read-ahead
// thread) and one consumer (the engine's file-read thread).
struct PacketQueue {
    static constexpr int kCapacity = 128;

    PacketQueue();
    ~PacketQueue();
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // The ring needs no lock: the producer fills slots[tail % kCapacity]
    // and then publishes tail + 1, the consumer empties slots[head %
    // kCapacity] and then publishes head + 1 (both count on, wrapping).
    // Each side keeps the other's index as last read and reads it again
    // only when its copy says full (producer) or empty (consumer), so the
    // two sides share a cache line once per batch, not per packet.
    // The consumer leaves its spent packet in the slot it emptied; the
    // producer frees it there before it fills the slot again, so a packet's
    // memory is freed by the thread that allocated it (a free on the other
    // thread makes each of the reader's allocations consolidate the heap).
    // A flush (seek, open, close) runs while the producer cannot push: it
    // pushes only under the reader's demuxer lock, which a seek holds, and
    // it is not running at open and close.
    AVPacket* slots[kCapacity] = {};
    // The copies are atomic only because a flush resets them from the
    // consumer's thread.
    alignas(64) std::atomic<unsigned> head{0};  // written by the consumer
    std::atomic<unsigned> tailSeen{0};          // consumer's copy of tail
    alignas(64) std::atomic<unsigned> tail{0};  // written by the producer
    std::atomic<unsigned> headSeen{0};          // producer's copy of head
    alignas(64) std::atomic<int> abort{0};

    // Packets queued (either thread; exact on the side that writes next).
    int count() const {
        return static_cast<int>(tail.load(std::memory_order_acquire) -
                                head.load(std::memory_order_acquire));
    }
    // Producer: true when slots[tail] may be filled.
    bool hasRoom() {
        unsigned at = tail.load(std::memory_order_relaxed);
        if (at - headSeen.load(std::memory_order_relaxed) < kCapacity) return true;
        unsigned seen = head.load(std::memory_order_acquire);
        headSeen.store(seen, std::memory_order_relaxed);
        return at - seen < kCapacity;
    }
    // Consumer: true when slots[head] holds a queued packet.
    bool hasPacket() {
        unsigned at = head.load(std::memory_order_relaxed);
        if (tailSeen.load(std::memory_order_relaxed) != at) return true;
        unsigned seen = tail.load(std::memory_order_acquire);
        tailSeen.store(seen, std::memory_order_relaxed);
        return seen != at;
    }

    // The waits: mutex guards nothing but the sleeps themselves. condition
    // wakes the producer (room again, reading enabled, a seek cleared the
    // end, the close), filled wakes the consumer (a batch is queued, the
    // input ended). A side raises its flag before it sleeps; the other
    // side notifies only when it sees the flag.
    alignas(64) std::mutex mutex;
    std::condition_variable condition;
    std::condition_variable filled;
    std::atomic<bool> producerWaiting{false};
    std::atomic<bool> producerWaitingForRoom{false};  // the wait is for a full queue
    std::atomic<bool> consumerWaiting{false};
};

class CAVFileReaderExt : public CAVFileReader {
public:
    // Packets the read-ahead thread keeps queued at most (one more may be
    // in flight).
    static constexpr int kQueueLimit = PacketQueue::kCapacity;
    // A full queue is filled again once the decoder has taken it down to
    // this many packets: the read-ahead thread wakes once per batch, not
    // once per packet.
    static constexpr int kRefillLevel = kQueueLimit / 4;
    // A decoder that finds the queue empty waits (at most kEmptyWaitMs) for
    // this many packets, so that it too wakes once per batch; a stalled
    // input costs it no more than that wait per read.
    static constexpr int kDeliverBatch = 64;
    static constexpr int kEmptyWaitMs = 2;

    CAVFileReaderExt();
    ~CAVFileReaderExt() override;

    int readPacket(AVFormatContext* demuxer, AVPacket* packet) override;
    int open(const char* address) override;
    int openFile(const char* address, double seconds) override;
    int openAudioCdInput(const char* address) override;
    int openAudioCD(const char* address, double seconds) override;
    int close() override { return closeFile(); }
    // Closes the source and ends the read-ahead thread, then as the base.
    void uninit() override;
    int seek(double seconds) override;
    virtual void readAheadThread();

    // Stops the read-ahead thread's reading (a blocked read is interrupted;
    // the thread parks until the next open), closes the source and drops
    // the queue. Decoding thread; returns the base close's result.
    int closeFile();

    int queuedPackets() const { return queue_.count(); }
    bool isReadAheadRunning() const { return running_.load() != 0; }
    // True once the read-ahead thread has met the end of the input.
    bool hasReadAheadEnded() const { return readAheadEnded_.load() != 0; }
    // True when the read-ahead thread runs with real-time scheduling.
    bool hasRealtimeReadAhead() const { return realtime_; }
    // The CPU the read-ahead thread is kept on (beside the decoding
    // thread, for a local file), or -1 when it may run anywhere.
    int readAheadCpu() const { return readAheadCpu_; }

protected:
    bool inputReportsEof() const override { return false; }
    // Keeps the spent packet for the slot the next read empties.
    void releasePacket(AVPacket* packet) override;

private:
    int openWithReadAhead(const char* address, double seconds, bool audioCd);
    bool startThread(bool realtime);
    // At an open with the thread already running: its scheduling and CPU
    // for the new source.
    void placeThread(bool realtime);
    // Ends the read-ahead thread (no source open). Decoding thread.
    void stopThread();
    void flushQueue();
    static void* threadEntry(void* self);
    // Wakes the read-ahead thread from its wait (seek done, close, room).
    void wakeReadAhead();
    // Read-ahead thread: wakes the decoder when it waits for packets.
    void wakeConsumer();
    // Read-ahead thread: waits (bounded) while it may not read, the input
    // has ended or the queue is full; true when it may read now.
    bool waitUntilReadable();
    // Decoding thread: moves the read-ahead thread onto the CPU this thread
    // runs on, when the source is a local file and it runs elsewhere.
    void keepReadAheadBeside();
    // Read-ahead thread, demuxer lock held: reads one packet and queues it
    // when it is audio. Returns the demuxer's result.
    int readAheadOnce(AVPacket* packet);

    pthread_t readAheadThreadId_{};
    // A source is open: the read-ahead thread reads it. Otherwise it parks.
    std::atomic<int> running_{0};
    // The read-ahead thread ends (the reader's destruction or uninit).
    std::atomic<bool> exit_{false};
    // The CPUs the thread may use away from the decoder.
    cpu_set_t allowedCpus_{};
    int queuePresent_ = 0;
    PacketQueue queue_;
    // The decoding side's last spent packet, on its way back to the
    // read-ahead thread through the next slot it empties.
    AVPacket* spent_ = nullptr;
    std::atomic<int> readAheadEnded_{0};
    std::atomic<int> readingEnabled_{0};
    bool threadStarted_ = false;
    bool realtime_ = false;
    bool realtimeRefused_ = false;  // real-time scheduling was not allowed
    // A local file's read is a copy from the page cache that the decoder
    // reads next: on one CPU the bytes stay in that core's cache instead of
    // crossing to another core for every packet. A slow read still blocks
    // only the read-ahead thread, which then sleeps and leaves the CPU to
    // the decoder. Decoding thread only.
    bool followDecoder_ = false;
    int readAheadCpu_ = -1;
    // Set once the read-ahead thread runs on the decoder's CPU.
    std::atomic<bool> besideDecoder_{false};
};
