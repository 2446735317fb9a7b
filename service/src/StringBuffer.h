// A growable zero-terminated text buffer. The first failed allocation is
// remembered: Close then reports it and drops the text, even when later
// writes succeeded.
#pragma once

#include <cstdarg>
#include <cstddef>

struct StringBuffer {
    int error = 0;          // 0 while every step succeeded, -1 after a failure
    char* text = nullptr;   // owned, always zero-terminated once opened
    size_t length = 0;      // bytes written, not counting the terminator

    StringBuffer() = default;
    ~StringBuffer();
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    // Starts an empty text; 0, or -1 when that allocation fails.
    int Open();
    // Appends n bytes; returns n, or 0 (error set, text unchanged) on failure.
    size_t Write(const void* data, size_t n);
    // Appends one byte; returns it, or -1.
    int PutChar(int c);
    // Appends a zero-terminated text; 0, or -1.
    int PutString(const char* s);
    // Appends formatted text; the number of bytes added, or -1 (error set).
    int VPrintf(const char* format, va_list args);
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Ends the buffer and returns error. When it is 0 the caller owns text and
    // frees it with free(); otherwise text has been freed and is null.
    int Close();

private:
    bool closed_ = false;
};
