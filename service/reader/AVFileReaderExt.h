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

    // Guards slots, first, count, abort and the producer's wait flag below;
    // condition wakes the producer (room again, reading enabled, a seek
    // cleared the end, the close).
    std::mutex mutex;
    std::condition_variable condition;
    AVPacket* slots[kCapacity] = {};
    int first = 0;
    std::atomic<int> count{0};  // written under mutex; read without it for a glance
    int abort = 0;
    bool producerWaiting = false;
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

    CAVFileReaderExt();
    ~CAVFileReaderExt() override;

    int readPacket(AVFormatContext* demuxer, AVPacket* packet) override;
    int open(const char* address) override;
    int openFile(const char* address, double seconds) override;
    int openAudioCdInput(const char* address) override;
    int openAudioCD(const char* address, double seconds) override;
    int close() override { return closeFile(); }
    int seek(double seconds) override;
    virtual void readAheadThread();

    // Stops the read-ahead thread (a blocked read is interrupted), closes
    // the source and drops the queue.
    int closeFile();

    int queuedPackets() const { return queue_.count.load(); }
    bool isReadAheadRunning() const { return running_.load() != 0; }
    // True once the read-ahead thread has met the end of the input.
    bool hasReadAheadEnded() const { return readAheadEnded_.load() != 0; }
    // True when the read-ahead thread runs with real-time scheduling.
    bool hasRealtimeReadAhead() const { return realtime_; }

protected:
    bool inputReportsEof() const override { return false; }

private:
    int openWithReadAhead(const char* address, double seconds, bool audioCd);
    bool startThread(bool realtime);
    void flushQueue();
    static void* threadEntry(void* self);
    // Wakes the read-ahead thread from its wait (seek done, close).
    void wakeReadAhead();
    // Read-ahead thread: waits (bounded) while it may not read, the input
    // has ended or the queue is full; true when it may read now.
    bool waitUntilReadable();
    // Read-ahead thread, demuxer lock held: reads one packet and queues it
    // when it is audio. Returns the demuxer's result.
    int readAheadOnce(AVPacket* packet);
    // Read-ahead thread: destination := source with its data in a buffer of
    // pool_. False when no buffer could be had.
    bool copyToPool(AVPacket* destination, const AVPacket* source);

    pthread_t readAheadThreadId_{};
    std::atomic<int> running_{0};
    int queuePresent_ = 0;
    PacketQueue queue_;
    std::atomic<int> readAheadEnded_{0};
    std::atomic<int> readingEnabled_{0};
    bool threadStarted_ = false;
    // Buffers of the queued packets (read-ahead thread; freed by closeFile
    // after the thread has ended).
    AVBufferPool* pool_ = nullptr;
    size_t poolBufferSize_ = 0;
    bool realtime_ = false;
};
