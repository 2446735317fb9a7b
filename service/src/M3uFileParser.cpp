#include "M3uFileParser.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "AtomicFile.h"
#include "UrlUtils.h"

namespace {

bool isLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Case-insensitive test that text starts with prefix (ASCII).
bool startsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        char a = *text;
        char b = *prefix;
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 'a' + 'A');
        if (a != b)
            return false;
    }
    return true;
}

// Removes up to two trailing CR/LF characters from texts longer than two
// characters; lines already come without their line end, so this only
// matters for stray CRs.
void trimLineEnd(std::string& text)
{
    for (int i = 0; i < 2 && text.size() > 2; ++i) {
        if (text.back() == '\r' || text.back() == '\n')
            text.pop_back();
        else
            break;
    }
}

// Writes text with any CR or LF replaced by a blank, so that a title can
// never split into a second line (which would read back as an entry).
std::string oneLine(const std::string& text)
{
    std::string out = text;
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Reads one line of at most maxLine bytes (without the LF and trailing CRs).
// Returns false at the end of the file. *overlong is set when the line was
// longer; its rest is consumed and thrown away.
bool readLine(FILE* file, std::string& line, size_t maxLine, bool* overlong)
{
    line.clear();
    *overlong = false;
    int c;
    bool any = false;
    while ((c = getc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        // Room for the line and one CR of a CR LF ending.
        if (line.size() <= maxLine)
            line.push_back(static_cast<char>(c));
        else
            *overlong = true;
    }
    if (!any)
        return false;
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.size() > maxLine)
        *overlong = true;
    return true;
}

struct Collected {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> albumArtUrl;
    int32_t duration = -1;
    int32_t parsedDuration = 0;
};

// "#EXTINF:" value (the text after the colon).
void parseExtinf(const std::string& value, Collected& c)
{
    size_t pos = value.find_first_not_of(" \t");
    std::string rest = pos == std::string::npos ? std::string() : value.substr(pos);
    // Each #EXTINF replaces the title and artist collected before it.
    c.title.reset();
    c.artist.reset();
    size_t comma = rest.find(',');
    if (comma == std::string::npos) {
        // No title part: keep the duration of an earlier #EXTINF of this entry.
        if (c.parsedDuration >= 0)
            c.duration = c.parsedDuration;
        return;
    }
    c.parsedDuration = CM3uFileParser::ParseDuration(rest.substr(0, comma));
    if (c.parsedDuration >= 0)
        c.duration = c.parsedDuration;
    std::string text = rest.substr(comma + 1);

    std::optional<std::string> title;
    std::optional<std::string> artist;
    size_t dash = text.find(" - ");
    if (dash != std::string::npos) {
        artist = text.substr(0, dash);
        title = text.substr(dash + 3);
    } else if (!text.empty() && text[0] == ',') {
        title = text.substr(1);
    } else if ((comma = text.find(',')) != std::string::npos) {
        artist = text.substr(0, comma);
        title = text.substr(comma + 1);
    } else {
        title = text;
    }
    if (title && CM3uFileParser::IsUtf8(*title)) {
        trimLineEnd(*title);
        c.title = std::move(title);
    }
    if (artist && CM3uFileParser::IsUtf8(*artist)) {
        trimLineEnd(*artist);
        c.artist = std::move(artist);
    }
}

} // namespace

CM3uFileParser::CM3uFileParser(M3uFlavor flavor) : flavor_(flavor) {}

CM3uFileParser::~CM3uFileParser() { Clear(); }

int CM3uFileParser::Count() const { return static_cast<int>(entries_.size()); }

M3uEntry* CM3uFileParser::At(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return entries_[static_cast<size_t>(index)].get();
}

void CM3uFileParser::Clear() { entries_.clear(); }

int CM3uFileParser::AddEntry(M3uEntry* entry)
{
    if (entry == nullptr)
        return -1;
    for (const auto& e : entries_)
        if (e.get() == entry)
            return -1;
    entries_.emplace_back(entry);
    return 0;
}

int CM3uFileParser::AddItem(const char* uri, const char* title, const char* artist,
                            const char* albumArtUrl)
{
    auto text = [](const char* t) { return t != nullptr ? std::string(t) : std::string(); };
    return AddEntry(new M3uEntry(text(uri), text(title), text(artist), text(albumArtUrl), 0));
}

std::unique_ptr<M3uEntry> CM3uFileParser::RemoveAt(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    auto it = entries_.begin() + index;
    std::unique_ptr<M3uEntry> entry = std::move(*it);
    entries_.erase(it);
    return entry;
}

bool CM3uFileParser::IsUtf8(const std::string& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    auto continuation = [&](const unsigned char* q) { return q < end && (*q & 0xC0) == 0x80; };
    while (p < end) {
        unsigned char b = *p;
        if (b == 0 || b > 0xF4)
            return false;
        if (b < 0x80) {
            ++p;
        } else if ((b & 0xC0) == 0x80) {
            return false;
        } else if ((b & 0xE0) == 0xC0) {
            if (b < 0xC2 || !continuation(p + 1))
                return false;
            p += 2;
        } else if ((b & 0xF0) == 0xE0) {
            if (!continuation(p + 1) || !continuation(p + 2))
                return false;
            uint32_t cp = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            p += 3;
        } else {
            if (!continuation(p + 1) || !continuation(p + 2) || !continuation(p + 3))
                return false;
            uint32_t cp = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                          (p[3] & 0x3Fu);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return false;
            p += 4;
        }
    }
    return true;
}

std::optional<std::string> CM3uFileParser::IsValidUtf8(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    std::string copy(text);
    if (!IsUtf8(copy))
        return std::nullopt;
    return copy;
}

int32_t CM3uFileParser::ParseDuration(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a negative number so INT32_MIN fits; stop on overflow.
    const int64_t limit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            return -1;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    if (value > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(value);
}

int CM3uFileParser::LoadFromFile(const char* path) { return LoadFromFile(path, nullptr); }

std::optional<std::string> CM3uFileParser::resolveEntry(const std::string& line,
                                                        const std::string& base) const
{
    UriText fixed(UriFixup(line.c_str()));
    if (fixed) {
        UriText resolved(UriResolve(base.c_str(), fixed.get()));
        if (resolved)
            return std::string(resolved.get());
    }
    // Kept as written when it names a scheme: letters, digits, "+-." before "://".
    size_t sep = line.find("://");
    if (sep == std::string::npos || sep == 0)
        return std::nullopt;
    for (size_t i = 0; i < sep; ++i) {
        char ch = line[i];
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                  ch == '+' || ch == '-' || ch == '.' || ch == '/';
        if (!ok)
            return std::nullopt;
    }
    return line;
}

int CM3uFileParser::LoadFromFile(const char* path, const char* baseLocation)
{
    if (path == nullptr)
        return -1;
    FILE* file = std::fopen(path, "rt");
    if (file == nullptr)
        return -1;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::printf("playlist %s is not a file\r\n", path);
        std::fclose(file);
        return -1;
    }

    const bool frontPanel = flavor_ == M3uFlavor::FrontPanel;
    std::string base;
    if (frontPanel) {
        if (baseLocation != nullptr) {
            base = baseLocation;
        } else {
            // The file's own path as a URI reference, so that folders with
            // blanks or other reserved characters still resolve.
            UriText fixed(UriFixup(path));
            base = fixed ? fixed.get() : path;
        }
    }

    std::string line;
    bool overlong = false;
    bool first = true;
    unsigned lineNo = 0;
    Collected c;
    while (readLine(file, line, kMaxLine, &overlong)) {
        ++lineNo;
        if (!frontPanel)
            path_ = path;
        if (first) {
            first = false;
            // A UTF-8 byte order mark before the first line is not content.
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
        }
        size_t start = 0;
        while (start < line.size() && isLineBlank(line[start]))
            ++start;
        if (start == line.size())
            continue;
        const char* text = line.c_str() + start;

        if (*text == '#') {
            if (overlong) {
                std::printf("playlist %s:%u: line longer than %zu characters ignored\r\n", path,
                            lineNo, kMaxLine);
                continue;
            }
            const char* p = text + 1;
            while (*p == '#' || isLineBlank(*p))
                ++p;
            if (startsWithNoCase(p, "EXTINF:")) {
                parseExtinf(std::string(p + 7, line.c_str() + line.size()), c);
            } else if (startsWithNoCase(p, "EXTVLCOPT:")) {
                // Player options are not used; they are read and dropped.
            } else if (startsWithNoCase(p, "EXTALBUMARTURL:")) {
                std::string url(p + 15, line.c_str() + line.size());
                if (IsUtf8(url)) {
                    trimLineEnd(url);
                    c.albumArtUrl = std::move(url);
                } else {
                    c.albumArtUrl.reset();
                }
            }
            continue;
        }
        if (startsWithNoCase(text, "RTSPtext"))
            continue;

        // An entry line; the directives collected so far belong to it.
        Collected collected = std::move(c);
        c = Collected();
        if (overlong) {
            std::printf("playlist %s:%u: entry longer than %zu characters dropped\r\n", path,
                        lineNo, kMaxLine);
            continue;
        }
        std::string uri(text, line.c_str() + line.size());
        if (!IsUtf8(uri)) {
            std::printf("playlist %s:%u: entry is not valid UTF-8, dropped\r\n", path, lineNo);
            continue;
        }
        while (!uri.empty() && (uri.back() == '\r' || uri.back() == '\n'))
            uri.pop_back();
        std::string title = collected.title ? *collected.title : uri;
        if (frontPanel) {
            std::optional<std::string> resolved = resolveEntry(uri, base);
            if (!resolved) {
                std::printf("playlist %s:%u: entry does not resolve to a URI, dropped\r\n", path,
                            lineNo);
                continue;
            }
            uri = std::move(*resolved);
        }
        auto* entry = new M3uEntry;
        entry->title = std::move(title);
        entry->artist = collected.artist.value_or(std::string());
        entry->albumArtUrl = collected.albumArtUrl.value_or(std::string());
        entry->duration = collected.duration;
        entry->uri = std::move(uri);
        AddEntry(entry);
    }
    if (std::ferror(file))
        std::printf("playlist %s: read error after line %u: %s\r\n", path, lineNo,
                    std::strerror(errno));
    std::fclose(file);
    return 0;
}

int CM3uFileParser::SaveToFile(const char* path) const
{
    if (path == nullptr)
        return -1;
    std::string out = "#EXTM3U\n";
    char number[32];
    for (const auto& e : entries_) {
        if (!e || e->uri.empty())
            continue; // nothing to point at; an empty line would not read back
        const std::string uri = oneLine(e->uri);
        // An artist is worth the #EXTINF line even when the title is the uri.
        if (e->title != e->uri || !e->artist.empty()) {
            std::snprintf(number, sizeof number, "%lld", static_cast<long long>(e->duration));
            out += "#EXTINF:";
            out += number;
            out += ',';
            const std::string title = oneLine(e->title);
            if (!e->artist.empty()) {
                out += oneLine(e->artist);
                out += " - ";
            } else if (title.find(',') != std::string::npos && title.find(" - ") == std::string::npos) {
                // "#EXTINF:n,,title": without the extra comma a comma in the
                // title would read back as an artist.
                out += ',';
            }
            out += title;
            out += '\n';
        }
        if (!e->albumArtUrl.empty() && flavor_ == M3uFlavor::Service) {
            out += "#EXTALBUMARTURL:";
            out += oneLine(e->albumArtUrl);
            out += '\n';
        }
        out += uri;
        out += "\n\n";
    }
    std::string error;
    int rc = WriteFileAtomic(path, out, 0666, &error);
    if (rc != 0) {
        std::printf("save playlist fails,file:%s (%s)\r\n", path, error.c_str());
        return rc == -1 ? -2 : -3;
    }
    return 0;
}
