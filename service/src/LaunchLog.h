// The launch log: an append-only diagnostic file "lanuch.log" in the data
// directory, one time-stamped record per call, restarted empty once it has
// grown to 8 MiB.
#pragma once

#include <cstdint>
#include <string>

// Size at which the log is removed before the next record is written.
constexpr int64_t kLaunchLogMaxBytes = 8 * 1024 * 1024;

// Full path of the log file (under BOARD_ROOT).
std::string LaunchLogPath();

// Appends "[YYYY-mm-dd HH:MM:SS] " and text (written as given; the caller
// supplies its own line ends). Written only when bit 0 or bit 1 of level is
// set. Every failure is silent. Calls from several threads are serialised so
// that one record is never split by another.
void LaunchLog(const char* text, int level);
