/*
 * Grows a malloc'ed text by just the bytes each append needs, keeping it zero-terminated. Open
 * resets the state, the write calls extend the text, and Close settles who frees it. A failed
 * append leaves error set until the next Open, so callers can chain writes and check only Close.
 */
#include "StringBuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

StringBuffer::~StringBuffer()
{
    // After Close the text is the caller's or already freed.
    if (!closed_)
        free(text);
}

int StringBuffer::Open()
{
    error = 0;
    length = 0;
    closed_ = false;
    text = static_cast<char*>(malloc(1));
    if (text == nullptr) {
        error = -1;
        return -1;
    }
    text[0] = '\0';
    return 0;
}

size_t StringBuffer::Write(const void* data, size_t n)
{
    // Subtracting from SIZE_MAX tests length + n + 1 for overflow without computing it.
    if (closed_ || (data == nullptr && n != 0) || n > SIZE_MAX - length - 1) {
        error = -1;
        return 0;
    }
    // A separate pointer keeps the old block reachable when realloc fails.
    char* grown = static_cast<char*>(realloc(text, length + n + 1));
    if (grown == nullptr) {
        error = -1;
        return 0;
    }
    text = grown;
    if (n != 0)
        memcpy(text + length, data, n);
    length += n;
    text[length] = '\0';
    return n;
}

int StringBuffer::PutChar(int c)
{
    unsigned char byte = static_cast<unsigned char>(c);
    return Write(&byte, 1) == 1 ? c : -1;
}

int StringBuffer::PutString(const char* s)
{
    if (s == nullptr) {
        error = -1;
        return -1;
    }
    size_t n = strlen(s);
    return Write(s, n) == n ? 0 : -1;
}

int StringBuffer::VPrintf(const char* format, va_list args)
{
    if (closed_ || format == nullptr) {
        error = -1;
        return -1;
    }
    // The measuring pass uses up its va_list, so it runs on a copy and args stays fresh for the
    // real one.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0 || static_cast<size_t>(n) > SIZE_MAX - length - 1) {
        error = -1;
        return -1;
    }
    char* grown = static_cast<char*>(realloc(text, length + static_cast<size_t>(n) + 1));
    if (grown == nullptr) {
        error = -1;
        return -1;
    }
    text = grown;
    // With length 3 and "42" to add, n is 2 and the block holds 6 bytes, terminator included.
    int written = vsnprintf(text + length, static_cast<size_t>(n) + 1, format, args);
    if (written != n) {
        text[length] = '\0';
        error = -1;
        return -1;
    }
    length += static_cast<size_t>(n);
    return n;
}

int StringBuffer::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = VPrintf(format, args);
    va_end(args);
    return n;
}

int StringBuffer::Close()
{
    closed_ = true;
    if (error != 0) {
        free(text);
        text = nullptr;
        length = 0;
    }
    return error;
}
