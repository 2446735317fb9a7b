#include "control/ControllerUtil.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <vector>

#include "UrlUtils.h"

namespace controller {

void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fputs("\r\n", stdout);
    fflush(stdout);
}


// A client's number truncated to an int; huge values saturate, NaN gives 0.
int SaturatingInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// Reads a decimal number after optional blanks. Out-of-range values
// saturate. False when no digit is there.
bool ParseDecimal(const char* text, int& out, const char** end)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    errno = 0;
    char* stop = nullptr;
    long long v = strtoll(p, &stop, 10);
    if (stop == p)
        return false;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    out = static_cast<int>(v);
    if (end)
        *end = stop;
    return true;
}

int DecimalOrZero(const std::string& text)
{
    int v = 0;
    return ParseDecimal(text.c_str(), v) ? v : 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t n = strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    size_t n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool IsPlaylistFile(const std::string& path)
{
    return EndsWithNoCase(path, ".m3u") || EndsWithNoCase(path, ".m3u8") ||
           EndsWithNoCase(path, ".pls");
}

// The value of one query parameter (at most max bytes); false when absent.
bool QueryValue(const std::string& url, const char* key, std::string& value, size_t max)
{
    std::vector<char> buffer(max + 1, '\0');
    if (GetUrlQueryValue(url.c_str(), key, buffer.data(), max) != 0)
        return false;
    value.assign(buffer.data());
    return true;
}

// Percent-decoding; false for a broken escape and for an escaped NUL (which
// would silently cut the name short).
bool PercentDecode(std::string& text)
{
    if (text.find('\0') != std::string::npos || strcasestr(text.c_str(), "%00") != nullptr)
        return false;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    if (UriDecode(buffer.data()) == nullptr)
        return false;
    text.assign(buffer.data());
    return true;
}

// The path component of an http reference (query already cut off); false
// when the reference does not split or its path is not a valid URI path.
bool HttpPath(const std::string& url, std::string& path)
{
    UriParts parts;
    int result = UriParse(&parts, url.c_str());
    if (result == 0)
        path = parts.path ? parts.path : "";
    UriClear(&parts);
    if (result != 0)
        return false;
    if (path.size() > 1024)
        path.resize(1024);
    return true;
}

// True when the path names a regular file (anything else - a folder, a
// FIFO that would block the reader, a device - is not read).
bool IsRegularFile(const std::string& path, off_t* size)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
} // namespace controller
