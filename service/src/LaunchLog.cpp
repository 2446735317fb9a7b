/*
 * Appends time-stamped records to a log file that is opened and closed again for each one.
 * LaunchLog filters by level and builds the record first; directory creation, the size check and
 * the append then run under one process-wide mutex.
 */
#include "LaunchLog.h"

#include "Common.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const char kDataDir[] = "/root/zelk/";
const char kLogName[] = "lanuch.log";

std::mutex& LogMutex()
{
    static std::mutex m;
    return m;
}

// mkdir -p with mode 0755; errors are left for the open to report.
void MakeDirs(const std::string& dir)
{
    struct stat st;
    if (stat(dir.c_str(), &st) == 0)
        return;
    // Starting at 1 skips the leading slash: "/a/b/" tries "/a", "/a/b", then "/a/b/", where
    // EEXIST is expected.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            std::string part = dir.substr(0, pos);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return;
        }
    }
}

std::string TimePrefix()
{
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return std::string();
    char buf[256];
    size_t n = strftime(buf, sizeof(buf), "[%Y-%m-%d %H:%M:%S] ", &local);
    return std::string(buf, n);
}

} // namespace

std::string LaunchLogPath()
{
    return BoardPath(kDataDir) + kLogName;
}

void LaunchLog(const char* text, int level)
{
    // Level 4 is dropped, level 6 passes through bit 1.
    if ((level & 3) == 0)
        return;
    const std::string dir = BoardPath(kDataDir);
    const std::string path = dir + kLogName;

    std::string record = TimePrefix();
    if (text != nullptr)
        record += text;

    ScopedLock lock(LogMutex());
    MakeDirs(dir);
    struct stat st;
    // The size is checked before appending, so the file can exceed the limit by its last record.
    if (stat(path.c_str(), &st) == 0 && st.st_size >= kLaunchLogMaxBytes)
        unlink(path.c_str());
    FILE* f = fopen(path.c_str(), "a+");
    if (f == nullptr)
        return;
    fwrite(record.data(), 1, record.size(), f);
    fclose(f);
}
