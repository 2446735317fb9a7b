#include "KorvelStandIn.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Works like "mkdir -p": "/a/b" creates "/a/" and then "/a/b/". Results of mkdir are ignored, as
// existing directories are normal here; a real failure shows up when the caller uses the path.
void MakeDirs(const std::string& path)
{
    std::string partial;
    std::stringstream ss(path);
    std::string piece;
    if (!path.empty() && path[0] == '/')
        partial = "/";
    while (std::getline(ss, piece, '/')) {
        if (piece.empty())
            continue;
        partial += piece + "/";
        mkdir(partial.c_str(), 0755);
    }
}

// A file that cannot be opened reads as empty, so a log that does not exist yet simply holds no
// calls.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The caller must make sure that four bytes exist at the offset. Each char passes through uint8_t
// first, because a signed char of 0x80 or more would otherwise spread its sign bits over the
// higher bytes. The bytes 44 AC 00 00 give 0xAC44, which is 44100.
uint32_t Le32(const std::string& s, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}

uint16_t Le16(const std::string& s, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                                 (static_cast<uint8_t>(s[at + 1]) << 8));
}

} // namespace

std::string KorvelLibraryPath()
{
    return std::string(SONVERA_BUILD_DIR) + "/lib/libkorvel.so";
}

bool InstallKorvel(const std::string& boardRoot)
{
    std::string dir = boardRoot + "/work/libs/lib";
    MakeDirs(dir);
    std::string link = dir + "/libkorvel.so";
    // symlink() fails if the name exists, so a link from an earlier call is removed first. Success
    // does not prove that the target library exists.
    unlink(link.c_str());
    return symlink(KorvelLibraryPath().c_str(), link.c_str()) == 0;
}

std::string KorvelOutputDir(const std::string& boardRoot)
{
    return boardRoot + "/var/korvel";
}

long long KorvelCall::num(const std::string& key, long long fallback) const
{
    auto it = args.find(key);
    if (it == args.end())
        return fallback;
    // The fallback covers just a missing key; a value that is present but not numeric gives 0.
    return std::strtoll(it->second.c_str(), nullptr, 10);
}

std::vector<KorvelCall> KorvelRecord::calls() const
{
    std::vector<KorvelCall> result;
    std::istringstream in(ReadAll(logPath()));
    std::string line;
    while (std::getline(in, line)) {
        // A line still being written has no newline yet; getline gives it
        // anyway, but it lacks the "->" part.
        size_t arrow = line.rfind(" -> ");
        if (arrow == std::string::npos)
            continue;
        KorvelCall call;
        // The offset 4 skips the four characters of " -> ". Searching from the right keeps an
        // earlier arrow in the line out of the result.
        call.result = std::strtol(line.c_str() + arrow + 4, nullptr, 10);
        std::istringstream words(line.substr(0, arrow));
        std::string word;
        words >> call.time >> call.name;
        while (words >> word) {
            // Splits at the first equals sign, so "a=b=c" stores "b=c" under "a". Words without
            // one are dropped, and a repeated key keeps its last value.
            size_t eq = word.find('=');
            if (eq != std::string::npos)
                call.args[word.substr(0, eq)] = word.substr(eq + 1);
        }
        result.push_back(call);
    }
    return result;
}

std::vector<KorvelCall> KorvelRecord::calls(const std::string& name) const
{
    std::vector<KorvelCall> all = calls();
    std::vector<KorvelCall> result;
    for (const auto& c : all)
        if (c.name == name)
            result.push_back(c);
    return result;
}

std::vector<std::string> KorvelRecord::controlCalls() const
{
    std::vector<std::string> names;
    for (const auto& c : calls())
        if (c.name != "devWriteSdioData")
            names.push_back(c.name);
    return names;
}

std::string KorvelRecord::capture() const
{
    return ReadAll(capturePath());
}

std::vector<KorvelCall> KorvelRecord::faults() const
{
    std::vector<KorvelCall> out;
    for (const KorvelCall& c : calls("devWriteSdioData"))
        if (c.has("fault"))
            out.push_back(c);
    return out;
}

long long KorvelRecord::discardedBytes() const
{
    long long total = 0;
    for (const KorvelCall& c : calls())
        if (c.name == "devQuitWrite" || c.name == "devStopPlay")
            total += c.num("discarded", 0);
    return total;
}

::testing::AssertionResult NoBoardFaults(const KorvelRecord& record)
{
    std::vector<KorvelCall> faults = record.faults();
    if (faults.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << faults.size() << " faulty writes to the board:";
    for (size_t i = 0; i < faults.size() && i < 10; ++i)
        failure << " [" << faults[i].time << "s " << faults[i].args.at("fault") << " at offset "
                << faults[i].num("offset") << "]";
    return failure;
}

std::vector<std::string> KorvelRecord::wavFiles() const
{
    std::vector<std::string> files;
    // A missing directory means nothing has been recorded and gives an empty list, not an error.
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr)
        return files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("play-", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".wav") == 0)
            files.push_back(dir_ + "/" + name);
    }
    closedir(d);
    // readdir() promises no order, so the sort is what makes the result repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// Accepts just the plain 44-byte layout, with "data" directly after a 16-byte format block; files
// with extra chunks are refused. The size test comes before any field is read, which keeps the
// fixed offsets in range.
bool KorvelRecord::readWav(const std::string& path, KorvelWav& wav)
{
    std::string s = ReadAll(path);
    if (s.size() < 44 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 8, "WAVEfmt ") != 0 ||
        s.compare(36, 4, "data") != 0)
        return false;
    wav.channels = Le16(s, 22);
    wav.rate = static_cast<int>(Le32(s, 24));
    wav.bits = Le16(s, 34);
    uint32_t size = Le32(s, 40);
    // A header that claims 8 data bytes needs a file of at least 52, so a file cut short is
    // refused. By then the format fields of wav are already set, so callers should use them only
    // on true.
    if (44 + static_cast<size_t>(size) > s.size())
        return false;
    wav.data = s.substr(44, size);
    return true;
}

bool KorvelRecord::waitFor(const std::function<bool(const std::vector<KorvelCall>&)>& done,
                           int timeoutMs) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The condition is tested before the deadline, so it runs at least once even with a
        // timeout of 0. It gets a fresh parse of the whole log each time.
        if (done(calls()))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool KorvelRecord::waitForCall(const std::string& name, size_t count, int timeoutMs) const
{
    return waitFor(
        [&](const std::vector<KorvelCall>& all) {
            size_t n = 0;
            for (const auto& c : all)
                if (c.name == name)
                    ++n;
            // Counts from the start of the log, so calls made before the wait began count too.
            return n >= count;
        },
        timeoutMs);
}
