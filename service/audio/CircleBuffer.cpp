/*
 * Keeps bytes in a fixed array with two positions that wrap at its end and two running totals of
 * bytes written and read. The positions say where to copy; the totals say how much is held, and
 * they tell a full buffer from an empty one when the positions coincide. The unlocked operations
 * do the work, and the safe ones call them under the mutex. Nothing can be stored until allocate()
 * has supplied an array.
 */
#include "audio/CircleBuffer.h"

#include <cstring>
#include <new>

#include "Common.h"

CCircleBuffer::CCircleBuffer() = default;

CCircleBuffer::~CCircleBuffer()
{
    // No lock is taken here, so both threads must be done with the buffer by now.
    delete[] buffer_;
    buffer_ = nullptr;
    readPos_ = 0;
    writePos_ = 0;
}

int CCircleBuffer::freeSpace()
{
    // With a capacity of 1000, 300 written and 100 read, this is 100 - 300 + 1000 = 800.
    return static_cast<int>(totalRead_ - totalWritten_ + static_cast<uint32_t>(capacity_));
}

int CCircleBuffer::dataSize()
{
    // Unsigned subtraction stays right when a total wraps past 32 bits: 10 written after the wrap
    // minus 4294967290 read gives 16.
    return static_cast<int>(totalWritten_ - totalRead_);
}

int CCircleBuffer::write(const uint8_t* data, int length)
{
    // The array needs its own test: capacity_ holds its default before any array exists, so the
    // free space alone does not show that one is missing.
    if (buffer_ == nullptr || length < 0 || (length > 0 && data == nullptr))
        return -1;
    int space = freeSpace();
    if (space <= 0 || space < length)
        return -1;
    if (length == 0)
        return 0;

    if (readPos_ == writePos_ && totalRead_ == totalWritten_) {
        // Empty: start again at the beginning of the array.
        readPos_ = 0;
        writePos_ = 0;
    }
    // The free space is the stretch from writePos_ up to readPos_, possibly
    // running over the end of the array.
    int tail = capacity_ - writePos_;
    // With a capacity of 10, writePos_ 8 and length 5, 2 bytes go to the end and 3 to the start,
    // and writePos_ becomes 13 - 10 = 3.
    int first = length < tail ? length : tail;
    std::memcpy(buffer_ + writePos_, data, static_cast<size_t>(first));
    if (first < length)
        std::memcpy(buffer_, data + first, static_cast<size_t>(length - first));
    writePos_ += length;
    if (writePos_ >= capacity_)
        writePos_ -= capacity_;
    totalWritten_ += static_cast<uint32_t>(length);
    return length;
}

int CCircleBuffer::read(uint8_t* destination, int length)
{
    if (buffer_ == nullptr || destination == nullptr || length <= 0)
        return 0;
    int held = dataSize();
    if (held < 1)
        return 0;
    int n = held < length ? held : length;
    int tail = capacity_ - readPos_;
    int first = n < tail ? n : tail;
    std::memcpy(destination, buffer_ + readPos_, static_cast<size_t>(first));
    if (first < n)
        std::memcpy(destination + first, buffer_, static_cast<size_t>(n - first));
    // n never exceeds the capacity, so one subtraction brings the position back into the array.
    readPos_ += n;
    if (readPos_ >= capacity_)
        readPos_ -= capacity_;
    totalRead_ += static_cast<uint32_t>(n);
    return n;
}

int CCircleBuffer::safeRead(uint8_t* destination, int length)
{
    ScopedLock lock(mutex_);
    return read(destination, length);
}

int CCircleBuffer::safeWrite(const uint8_t* data, int length)
{
    ScopedLock lock(mutex_);
    // std::mutex is not recursive: write() and its overrides must not call a safe operation.
    return write(data, length);
}

int CCircleBuffer::safeFreeSpace()
{
    ScopedLock lock(mutex_);
    return freeSpace();
}

int CCircleBuffer::safeDataSize()
{
    ScopedLock lock(mutex_);
    return dataSize();
}

int CCircleBuffer::allocate(int size)
{
    if (size <= 0)
        return -1;
    // Allocated before the lock and the delete, so a failure leaves the old array and its contents
    // in place.
    uint8_t* fresh = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (fresh == nullptr)
        return -1;
    ScopedLock lock(mutex_);
    delete[] buffer_;
    buffer_ = fresh;
    capacity_ = size;
    readPos_ = 0;
    writePos_ = 0;
    // Whatever was held lived in the old array: the new one starts empty.
    totalRead_ = 0;
    totalWritten_ = 0;
    return 0;
}

void CCircleBuffer::emptyLocked()
{
    readPos_ = 0;
    writePos_ = 0;
    totalRead_ = 0;
    totalWritten_ = 0;
}

void CCircleBuffer::reset()
{
    ScopedLock lock(mutex_);
    emptyLocked();
    if (buffer_ != nullptr)
        std::memset(buffer_, 0, static_cast<size_t>(capacity_));
}

void CCircleBuffer::discard()
{
    ScopedLock lock(mutex_);
    emptyLocked();
}

int CCircleBuffer::capacity()
{
    ScopedLock lock(mutex_);
    return capacity_;
}

int CCircleBuffer::readPosition()
{
    ScopedLock lock(mutex_);
    return readPos_;
}

int CCircleBuffer::writePosition()
{
    ScopedLock lock(mutex_);
    return writePos_;
}
