// CUE sheets: FILE, TRACK, TITLE, PERFORMER and INDEX 01 (75 frames a
// second); a UTF-8 byte-order mark, CRLF or LF line ends, quoted and
// unquoted values, and text in the LOCAL_LANG character set.
#include "tagloom.h"
#include "text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// A sheet larger than this is not a CUE sheet.
constexpr long kMaxSheetBytes = 1 << 20;

// A TRACK block while its lines are being read. Later lines fill in the title and the start, so a
// track can reach the end of the sheet incomplete; bad or a negative start then keeps it out of
// the result.
struct Track {
    std::string title, artist, file;
    int number = 0;
    long start = -1;  // milliseconds; -1 until INDEX 01
    bool bad = false;
};

bool readWhole(const char* path, std::string* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // A failed ftell gives -1, so that case and an oversized file both stop here, before memory is
    // reserved. An empty file passes and later yields no tracks.
    bool ok = size >= 0 && size <= kMaxSheetBytes;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        ok = std::fread(&(*out)[0], 1, out->size(), f) == out->size();
    }
    std::fclose(f);
    return ok;
}

// Splits a line into its command word and values; a value is a quoted text
// (up to the closing quote or the line end) or a run of non-blanks.
std::vector<std::string> tokens(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= n) break;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            // An unclosed quote runs to the line end; i then becomes n + 1, which ends the loop.
            if (end == std::string::npos) end = n;
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t start = i;
            while (i < n && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

// The value of TITLE or PERFORMER: the quoted text, else the rest of the
// line (an unquoted value may hold blanks).
std::string textValue(const std::string& line, const std::vector<std::string>& t)
{
    // The inner search skips the indent, the outer one the blanks after the command. In "  TITLE
    // Blue Moon" they give 2 + 5 = 7, then 8, where "Blue" starts. Callers make sure that t has a
    // value, so t[1] exists.
    size_t start = line.find_first_not_of(" \t", line.find_first_not_of(" \t") + t[0].size());
    if (start == std::string::npos) return std::string();
    if (line[start] == '"') return t[1];
    size_t end = line.find_last_not_of(" \t");
    return line.substr(start, end - start + 1);
}

// The file of a FILE line: the quoted text, else everything up to the type
// word at the end of the line.
std::string fileValue(const std::string& line, const std::vector<std::string>& t)
{
    std::string rest = textValue(line, t);
    size_t start = line.find_first_not_of(" \t", line.find_first_not_of(" \t") + t[0].size());
    // With only two words there is no type word to cut off.
    if (line[start] == '"' || t.size() < 3) return t[1];
    // "My Song.wav WAVE" is cut at the blank at 11; the last non-blank before it is at 10, which
    // leaves "My Song.wav".
    size_t cut = rest.find_last_of(" \t");
    return cut == std::string::npos ? rest : rest.substr(0, rest.find_last_not_of(" \t", cut) + 1);
}

bool allDigits(const std::string& s)
{
    // Six digits at most, so atoi and atol cannot overflow on an accepted text. Signs and blanks
    // are refused too.
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// "mm:ss:ff" to milliseconds; -1 when malformed.
long parseIndexTime(const std::string& text)
{
    size_t a = text.find(':');
    // A third colon ends up in ff, where allDigits refuses it.
    size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return -1;
    std::string mm = text.substr(0, a), ss = text.substr(a + 1, b - a - 1), ff = text.substr(b + 1);
    if (!allDigits(mm) || !allDigits(ss) || !allDigits(ff)) return -1;
    long m = std::atol(mm.c_str()), s = std::atol(ss.c_str()), f = std::atol(ff.c_str());
    if (s >= 60 || f >= 75) return -1;
    // Multiplying before dividing keeps the fraction: "03:25:40" is 205 * 1000 + 40000 / 75 =
    // 205533, rounded down.
    return (m * 60 + s) * 1000 + f * 1000 / 75;
}

}  // namespace

extern "C" {

// Reads the sheet line by line into tracks, drops the unusable ones and copies the rest into one
// calloc'ed disc. Returns the number of tracks kept, or -1 with *disc null when nothing could be
// read or no track is usable. The caller owns the disc and releases it with free_zelk_audiodisc.
int zelk_parse_cue_file(const char* path, zelk_audiodisc** disc)
{
    if (disc) *disc = nullptr;
    if (!path || !disc) return -1;
    std::string text;
    if (!readWhole(path, &text)) {
        std::fprintf(stderr, "tagloom: cannot read cue sheet %s (missing, unreadable or over 1 MiB)\n", path);
        return -1;
    }
    // Left in place, the mark would stick to the first word and that command would not be
    // recognised.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    if (text.find('\0') != std::string::npos) {
        std::fprintf(stderr, "tagloom: %s is not a text file\n", path);
        return -1;
    }
    // The sheet is converted as a whole before it is split, so one byte sequence that is not UTF-8
    // sends every line through the LOCAL_LANG character set.
    text = tagloom::toUtf8(text, tagloom::charsetOf(std::getenv("LOCAL_LANG")));

    std::string discTitle, discArtist, file;
    std::vector<Track> tracks;
    bool tooMany = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // tokens() treats a CR as a blank, but textValue() trims only blanks and tabs, so an
        // unquoted title would keep it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> t = tokens(line);
        if (t.empty()) continue;
        const std::string& cmd = t[0];
        // Null before the first TRACK and after the limit is reached; otherwise the lines of a
        // dropped track would overwrite the last one kept.
        Track* current = tracks.empty() || tooMany ? nullptr : &tracks.back();
        if (strcasecmp(cmd.c_str(), "FILE") == 0 && t.size() >= 2) {
            file = fileValue(line, t);
        } else if (strcasecmp(cmd.c_str(), "TRACK") == 0) {
            if (tracks.size() >= ZELK_CUE_MAX_TRACKS) {
                if (!tooMany)
                    std::fprintf(stderr, "tagloom: %s: more than %d tracks, the rest dropped\n",
                                 path, ZELK_CUE_MAX_TRACKS);
                tooMany = true;
                continue;
            }
            Track track;
            // A missing or non-numeric number becomes 0, which marks the track bad below.
            track.number = t.size() >= 2 && allDigits(t[1]) ? std::atoi(t[1].c_str()) : 0;
            track.file = file;
            // The disc's performer is the default; a PERFORMER line inside the track replaces it.
            track.artist = discArtist;
            // A missing type word passes as audio, while a data type such as MODE1/2352 does not.
            track.bad = file.empty() || track.number <= 0 ||
                        (t.size() >= 3 && strcasecmp(t[2].c_str(), "AUDIO") != 0);
            // Bad tracks are stored as well, so that their TITLE and INDEX lines do not land on
            // the track before.
            tracks.push_back(track);
        } else if (strcasecmp(cmd.c_str(), "TITLE") == 0 && t.size() >= 2) {
            if (tracks.empty()) discTitle = textValue(line, t);
            else if (current) current->title = textValue(line, t);
        } else if (strcasecmp(cmd.c_str(), "PERFORMER") == 0 && t.size() >= 2) {
            if (tracks.empty()) discArtist = textValue(line, t);
            else if (current) current->artist = textValue(line, t);
        } else if (strcasecmp(cmd.c_str(), "INDEX") == 0 && current && t.size() >= 3 &&
                   allDigits(t[1]) && std::atoi(t[1].c_str()) == 1) {
            // Other index numbers, such as the pregap's INDEX 00, do not reach this line.
            current->start = parseIndexTime(t[2]);
            if (current->start < 0) current->bad = true;
        }
    }

    std::vector<Track> good;
    for (const Track& tr : tracks) {
        if (tr.bad || tr.start < 0)
            std::fprintf(stderr, "tagloom: %s: track %d dropped (no FILE or no valid INDEX 01)\n",
                         path, tr.number);
        else
            good.push_back(tr);
    }
    if (good.empty()) return -1;

    auto* out = static_cast<zelk_audiodisc*>(std::calloc(1, sizeof(zelk_audiodisc)));
    if (!out) return -1;
    // calloc leaves fields that are not set below at zero.
    out->tracks = static_cast<zelk_audiotrack*>(std::calloc(good.size(), sizeof(zelk_audiotrack)));
    if (!out->tracks) {
        std::free(out);
        return -1;
    }
    tagloom::copyField(out->title, sizeof out->title, discTitle);
    tagloom::copyField(out->artist, sizeof out->artist, discArtist);
    tagloom::copyField(out->album, sizeof out->album, discTitle);
    long spanned = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        zelk_audiotrack& rec = out->tracks[i];
        tagloom::copyField(rec.title, sizeof rec.title, good[i].title);
        tagloom::copyField(rec.artist, sizeof rec.artist, good[i].artist);
        tagloom::copyField(rec.album, sizeof rec.album, discTitle);
        tagloom::copyField(rec.file, sizeof rec.file, good[i].file);
        rec.start = static_cast<int>(good[i].start);
        // A track runs to the next one in the same file, the last to the end.
        rec.length = 0;
        // Length stays 0 when the end is unknown: for the last track, before a change of file, or
        // when the next start is not later. The neighbour is the next track kept, not the next one
        // in the sheet.
        if (i + 1 < good.size() && good[i + 1].file == good[i].file &&
            good[i + 1].start > good[i].start)
            rec.length = static_cast<int>(good[i + 1].start - good[i].start);
        spanned += rec.length;
    }
    out->track_count = static_cast<int>(good.size());
    // Starts of 0, 180000 and 400000 in one file give lengths of 180000, 220000 and 0, hence 400.0
    // seconds.
    out->duration = spanned / 1000.0;
    *disc = out;
    return out->track_count;
}

void free_zelk_audiodisc(zelk_audiodisc* disc)
{
    if (!disc) return;
    std::free(disc->tracks);
    std::free(disc);
}

}  // extern "C"
