// Small text, number and file helpers of the command controller.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace controller {

// Playlist files larger than this are refused rather than read into memory.
constexpr off_t kMaxPlaylistBytes = 16 * 1024 * 1024;

// One diagnostic line on standard output, ended with "\r\n" and flushed.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A client's number truncated to an int; huge values saturate, NaN gives 0.
int SaturatingInt(double v);

// Reads a decimal number after optional blanks. Out-of-range values
// saturate. False when no digit is there.
bool ParseDecimal(const char* text, int& out, const char** end = nullptr);
// The decimal number at the start of text, or 0.
int DecimalOrZero(const std::string& text);

bool StartsWithNoCase(const std::string& text, const char* prefix);
bool EndsWithNoCase(const std::string& text, const char* suffix);
// True for names ending in ".m3u", ".m3u8" or ".pls" (any case).
bool IsPlaylistFile(const std::string& path);

// The value of one query parameter (at most max bytes); false when absent.
bool QueryValue(const std::string& url, const char* key, std::string& value, size_t max = 255);
// Percent-decoding; false for a broken escape and for an escaped NUL.
bool PercentDecode(std::string& text);
// The path component of an http reference (query already cut off); false
// when the reference does not split.
bool HttpPath(const std::string& url, std::string& path);

// True when the path names a regular file; its size goes to *size.
bool IsRegularFile(const std::string& path, off_t* size = nullptr);
// True when anything exists at the path (links not followed).
bool Exists(const std::string& path);

} // namespace controller
