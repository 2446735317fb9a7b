// Byte ring buffer between the engine's file-read thread (the writer) and
// the render thread (the reader).
//
// Writes are all or nothing, so a packet is never split between two fills;
// reads return what is held, up to the size asked for. No operation waits:
// the writer polls the free space and the reader polls for data. The
// safe... operations hold the buffer's mutex for their whole work and are
// the ones to use between threads; the virtual ones do not lock.
#pragma once

#include <cstdint>
#include <mutex>

class CCircleBuffer {
public:
    static constexpr int kDefaultCapacity = 1048576;

    CCircleBuffer();
    virtual ~CCircleBuffer();
    CCircleBuffer(const CCircleBuffer&) = delete;
    CCircleBuffer& operator=(const CCircleBuffer&) = delete;

    // Unlocked.
    virtual int freeSpace();
    virtual int dataSize();
    // Stores all length bytes and returns length, or returns -1 and stores
    // nothing when they do not fit, when the buffer is full (also for a
    // length of 0), when length is negative or when no array is allocated.
    virtual int write(const uint8_t* data, int length);
    // Copies at most length bytes and returns how many; 0 when empty, when
    // length is not positive or when no array is allocated.
    virtual int read(uint8_t* destination, int length);

    // The same under the mutex.
    int safeRead(uint8_t* destination, int length);
    int safeWrite(const uint8_t* data, int length);
    int safeFreeSpace();
    int safeDataSize();

    // Replaces the array by one of size bytes and empties the buffer.
    // Returns 0, or -1 (nothing changes) when size is not positive or the
    // memory cannot be had.
    int allocate(int size);
    // Empties the buffer and fills the array with zeros.
    void reset();
    // Empties the buffer and leaves the array as it is: what is read after
    // is only ever what was written after. Any thread; takes the mutex.
    // The engine's open, seek and close use it: zeroing 32 MiB each time
    // held the start of playback for milliseconds and kept all of it
    // resident.
    void discard();

    // For inspection.
    int capacity();
    int readPosition();
    int writePosition();

private:
    // Both positions and both counters to 0; the caller holds mutex_.
    void emptyLocked();

    uint8_t* buffer_ = nullptr;
    int capacity_ = kDefaultCapacity;
    int readPos_ = 0;
    int writePos_ = 0;
    uint32_t totalRead_ = 0;
    uint32_t totalWritten_ = 0;
    std::mutex mutex_;
};
