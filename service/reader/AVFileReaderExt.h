// Media reader with a read-ahead thread: the thread demuxes audio packets
// into a bounded queue and the decoding calls take them from there, so a
// slow input stalls only the read-ahead thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "reader/AVFileReader.h"

struct PacketNode {
    AVPacket* packet = nullptr;
    PacketNode* next = nullptr;
};

struct PacketQueue {
    PacketNode* first = nullptr;
    PacketNode* last = nullptr;
    std::atomic<int> count{0};
    int abort = 0;
    std::mutex mutex;
    std::condition_variable condition;
};

class CAVFileReaderExt : public CAVFileReader {
public:
    // Packets the read-ahead thread keeps queued at most (one more may be
    // in flight).
    static constexpr int kQueueLimit = 128;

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

    pthread_t readAheadThreadId_{};
    std::atomic<int> running_{0};
    int queuePresent_ = 0;
    PacketQueue queue_;
    std::atomic<int> readAheadEnded_{0};
    std::atomic<int> readingEnabled_{0};
    bool threadStarted_ = false;
    bool realtime_ = false;
    // The read-ahead thread waits here while it may not read or has met the
    // end of the input, instead of polling.
    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
};
