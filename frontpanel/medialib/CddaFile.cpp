// ".cdda" track files that the board's scripts write for an audio CD: lines
// "SECTOR:start-length" (75 sectors a second), "TITLE:", "ARTIST:", "ALBUM:".
#include "MediaLibraryMgr.h"

#include <QDebug>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Passed to unique_ptr so that the file is closed on each return path. unique_ptr skips its
// deleter for a null pointer, so fclose does not see the null of a failed open.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// A decimal sector count; false unless the whole text is one.
bool parseSectors(const std::string& text, int64_t* out)
{
    // An empty side of a range, as in "100-", is refused here. The digit test below refuses signs
    // and blanks too, so " 100" or "+100" makes the whole range bad.
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *out = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// Only the upper end is capped: INT_MAX milliseconds are about 24.8 days, and a longer offset
// stays at that value instead of wrapping when narrowed to int.
int clampMs(int64_t ms) { return ms > INT_MAX ? INT_MAX : static_cast<int>(ms); }

// The value after a "KEY:" prefix, without its line end.
std::string valueOf(const char* line, size_t prefix)
{
    // The caller must have matched the prefix first, as this skips that many characters unchecked.
    // Both '\r' and '\n' are stripped, so files with CRLF line ends give the same text; other
    // trailing blanks stay.
    std::string v = line + prefix;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Returns 0 once at least one known line was found, else -1. A null title is allowed; a null
// artist or album makes lines of that kind count as unknown. startMs and endMs must not be null,
// and they keep the caller's values unless a well-formed SECTOR line is read.
int readCdda(const char* path, std::string* title, std::string* artist, std::string* album,
             int* startMs, int* endMs)
{
    std::unique_ptr<FILE, FileCloser> f(path ? std::fopen(path, "r") : nullptr);
    if (!f) {
        qDebug() << "open cdda file fails," << path;
        return -1;
    }
    qDebug() << "open cdda file ok";
    int recognised = 0;
    char line[1024];
    while (recognised < 2 && std::fgets(line, sizeof line, f.get())) {
        qDebug() << "read line:" << line;
        if (std::strncmp(line, "SECTOR:", 7) == 0) {
            const std::string value = valueOf(line, 7);
            qDebug() << "sector:" << value.c_str();
            size_t dash = value.find('-');
            int64_t a = 0, b = 0;
            // Exactly one dash is accepted, so "1-2-3" is bad.
            if (dash != std::string::npos && value.find('-', dash + 1) == std::string::npos &&
                parseSectors(value.substr(0, dash), &a) && parseSectors(value.substr(dash + 1), &b)) {
                // Multiplying before dividing keeps the part below a second: sector 100 gives 1333
                // ms, not 1000. For "SECTOR:150-750" the start is 2000 ms, the length 10000 ms and
                // so the end 12000 ms.
                int64_t start = a * 1000 / 75;
                *startMs = clampMs(start);
                *endMs = clampMs(start + b * 1000 / 75);
            } else {
                qDebug() << "bad SECTOR range in" << path;
            }
            // A malformed range counts as well, so the result can be 0 with both times untouched.
            ++recognised;
        } else if (std::strncmp(line, "TITLE:", 6) == 0) {
            if (title) *title = valueOf(line, 6);
            ++recognised;
        } else if (artist && std::strncmp(line, "ARTIST:", 7) == 0) {
            *artist = valueOf(line, 7);
            ++recognised;
        } else if (album && std::strncmp(line, "ALBUM:", 6) == 0) {
            *album = valueOf(line, 6);
            ++recognised;
        }
    }
    if (std::ferror(f.get())) qDebug() << "read line fails,will read next line";
    return recognised > 0 ? 0 : -1;
}

}  // namespace

int readCddaFile(const char* path, std::string* title, std::string* artist, std::string* album,
                 int* startMs, int* endMs)
{
    return readCdda(path, title, artist, album, startMs, endMs);
}

int readAudioCDTrackInfo(const char* path, std::string* title, int* startMs, int* endMs)
{
    // With null for artist and album those lines do not use up the count of two, so SECTOR and
    // TITLE are both found even when an ARTIST line stands between them.
    return readCdda(path, title, nullptr, nullptr, startMs, endMs);
}
