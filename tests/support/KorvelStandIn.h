// Test helpers around the FPGA library stand-in (platform/korvel): putting
// it where the service loads it from under a board root, and reading what it
// recorded (its call log, the capture of every byte written, WAV files).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// The built stand-in library in the build tree.
std::string KorvelLibraryPath();

class KorvelRecord;

// For EXPECT_TRUE in the end-to-end tests: success when the board saw no
// faulty write, else the list of them.
::testing::AssertionResult NoBoardFaults(const KorvelRecord& record);

// Links <boardRoot>/work/libs/lib/libkorvel.so to the stand-in. True on
// success.
bool InstallKorvel(const std::string& boardRoot);

// Where the stand-in records by default for a board root.
std::string KorvelOutputDir(const std::string& boardRoot);

// One line of the stand-in's log: "<seconds> <call> key=value ... -> <result>".
struct KorvelCall {
    double time = 0;
    std::string name;
    std::map<std::string, std::string> args;
    long result = 0;

    // The argument as a number, or fallback when absent.
    long long num(const std::string& key, long long fallback = -1) const;
    bool has(const std::string& key) const { return args.count(key) != 0; }
};

// The contents of one WAV file.
struct KorvelWav {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::string data;
};

class KorvelRecord {
public:
    explicit KorvelRecord(std::string dir) : dir_(std::move(dir)) {}

    const std::string& dir() const { return dir_; }
    std::string logPath() const { return dir_ + "/korvel.log"; }
    std::string capturePath() const { return dir_ + "/capture.bin"; }

    // Every call logged so far (empty when there is no log yet).
    std::vector<KorvelCall> calls() const;
    // Only the calls of one entry point.
    std::vector<KorvelCall> calls(const std::string& name) const;
    // The names of all calls, in order, leaving out devWriteSdioData.
    std::vector<std::string> controlCalls() const;
    // What the board played: every byte written so far, less what a quit or
    // stop discarded unplayed.
    std::string capture() const;
    // Writes the board would not take as sound (while not playing, or after
    // devQuitWrite until it is told to play again), each with its "fault".
    std::vector<KorvelCall> faults() const;
    // Bytes devQuitWrite and devStopPlay discarded unplayed, summed over the log.
    long long discardedBytes() const;
    // The WAV files written, in order of their numbers.
    std::vector<std::string> wavFiles() const;
    static bool readWav(const std::string& path, KorvelWav& wav);

    // Polls the log until done(calls) holds or timeoutMs passes; true when
    // it held.
    bool waitFor(const std::function<bool(const std::vector<KorvelCall>&)>& done,
                 int timeoutMs = 20000) const;
    // Waits until the log holds at least count calls of name.
    bool waitForCall(const std::string& name, size_t count = 1, int timeoutMs = 20000) const;

private:
    std::string dir_;
};
