// Small helpers every part of the service and the front panel uses.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// Locks a mutex for the lifetime of the guard; holds a reference, never owns it.
template <typename Mutex = std::mutex>
class ScopedLock {
public:
    explicit ScopedLock(Mutex& m) : m_(m) { m_.lock(); }
    ~ScopedLock() { m_.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Mutex& m_;
};
ScopedLock(std::mutex&) -> ScopedLock<std::mutex>;
ScopedLock(std::recursive_mutex&) -> ScopedLock<std::recursive_mutex>;

// Wall-clock milliseconds since the epoch (gettimeofday; not monotonic).
int64_t GetTickMs();

// The directory under which every fixed absolute path of the board is
// resolved: the environment setting BOARD_ROOT, empty by default.
std::string BoardRoot();

// A fixed board path ("/root/zelk/volume", "/sys/class/gpio/...") resolved
// under BoardRoot(). Relative paths are returned unchanged.
std::string BoardPath(const std::string& absolutePath);

// The control port: SONVERA_PORT when it holds a valid port, else 9999.
int ControlPort();

// Peer-supplied text for a log line: the first bytes (control characters
// shown as '.') and, when cut, "... (N bytes)", so that what a peer sends
// never grows the log by more than a short line.
std::string LogExcerpt(const std::string& text, size_t limit = 64);
