/*
 * Gives the benchmarks their clocks, scratch storage, output control and closing table. Timings
 * are differences between two calls of the same clock function. Two scope-bound objects undo their
 * effect on destruction: one deletes a directory tree, the other puts descriptor 1 back. Results
 * gather in one process-wide list, filled through addFigure and read by printFigures, which has to
 * run while stdout is not redirected.
 */
#include "BenchUtil.h"

#include "AudioFixtures.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace bench {

double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy; pattern
    // stays intact for the error text.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

QuietStdout::QuietStdout() {
    // Text already buffered belongs to the real stdout, so it goes out before descriptor 1
    // changes.
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

QuietStdout::~QuietStdout() {
    // Flushed while descriptor 1 still points at /dev/null; otherwise buffered diagnostics would
    // appear after the restore.
    fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
}

namespace {
std::vector<Figure>& figures() {
    static std::vector<Figure> all;
    return all;
}
}  // namespace

void addFigure(const Figure& figure) { figures().push_back(figure); }

void printFigures(const std::string& title) {
    // The starting widths are the lengths of the headings "what", "value" and "target".
    size_t nameWidth = 4, valueWidth = 5, targetWidth = 6;
    for (const Figure& f : figures()) {
        nameWidth = std::max(nameWidth, f.name.size());
        valueWidth = std::max(valueWidth, f.value.size());
        targetWidth = std::max(targetWidth, f.target.size());
    }
    printf("\n==== %s ====\n", title.c_str());
    std::string group;
    for (const Figure& f : figures()) {
        // A heading appears at each change of group, so add the figures of a group one after
        // another: groups A, B, A give three headings.
        if (f.group != group) {
            group = f.group;
            printf("\n-- %s\n", group.c_str());
            printf("  %-*s  %-*s  %-*s  %s\n", static_cast<int>(nameWidth), "what",
                   static_cast<int>(valueWidth), "value", static_cast<int>(targetWidth), "target",
                   "");
        }
        printf("  %-*s  %-*s  %-*s  %s\n", static_cast<int>(nameWidth), f.name.c_str(),
               static_cast<int>(valueWidth), f.value.c_str(), static_cast<int>(targetWidth),
               f.target.c_str(), f.verdict.c_str());
    }
    printf("\n");
    fflush(stdout);
}

std::string format(const char* fmt, ...) {
    // Results longer than 511 characters are cut off, since vsnprintf keeps the last byte for the
    // NUL.
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

bool writeToneFlac(const std::string& path, int rate, int bits, double seconds) {
    // The '|' separates the expressions of the two channels, so the file is stereo with different
    // tones left and right.
    std::string source = format(
        "aevalsrc=0.30*sin(2*PI*440*t)+0.20*sin(2*PI*1234.5*t)+0.02*(random(0)-0.5)|"
        "0.30*sin(2*PI*554*t)+0.20*sin(2*PI*2345.6*t)+0.02*(random(1)-0.5):s=%d:d=%g",
        rate, seconds);
    return fixtures::runFfmpeg({"-f", "lavfi", "-i", source, "-c:a", "flac", "-sample_fmt",
                                bits > 16 ? "s32" : "s16", "-bits_per_raw_sample",
                                std::to_string(bits), path});
}

}  // namespace bench
