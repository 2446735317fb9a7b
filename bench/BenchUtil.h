// Small helpers shared by the benchmarks: clocks, a scratch directory, a way
// to keep the service code's diagnostic lines out of the figures, and the
// summary table printed at the end of each run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Monotonic wall-clock seconds.
double wallSeconds();
// CPU seconds (user + system) used by this process, all threads.
double processCpuSeconds();

// A fresh directory under TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// While alive, the process's standard output goes to /dev/null (the reader
// and the engine print diagnostic lines there); the figures go to standard
// error or are printed after it is gone.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

// One line of the summary: a name, the figure as text and the target (empty
// when the issue sets none).
struct Figure {
    std::string group;
    std::string name;
    std::string value;
    std::string target;
    std::string verdict;  // "ok", "MISSED" or ""
};

void addFigure(const Figure& figure);
// Prints every figure added so far as a table on standard output.
void printFigures(const std::string& title);

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes FLAC of tones with a little noise (compresses as FLAC of real music
// does); false when ffmpeg fails.
bool writeToneFlac(const std::string& path, int rate, int bits, double seconds);

}  // namespace bench
