/*
 * All work happens on a temporary neighbour until the final rename, which POSIX makes atomic
 * within one file system, so a failed step only has to remove that neighbour. The order create,
 * set mode, write, flush, close, rename must be kept.
 */
#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> tempCounter{0};

void setError(std::string* error, const std::string& what, int err)
{
    if (error != nullptr)
        *error = what + ": " + std::strerror(err);
}

} // namespace

int WriteFileAtomic(const std::string& path, const std::string& content, mode_t mode,
                    std::string* error)
{
    if (path.empty()) {
        setError(error, "empty path", EINVAL);
        return -1;
    }
    // 0600 & 077 is 0, so the mode is enforced; 0644 & 077 is 044, so the umask applies.
    const bool strict = (mode & 077) == 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The process id and counter keep concurrent writers apart. O_EXCL detects a leftover
        // name, and only that clash leads to another try.
        temp = path + ".tmp." + std::to_string(getpid()) + "." +
               std::to_string(tempCounter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        setError(error, "cannot create " + temp, errno);
        return -1;
    }
    if (strict && ::fchmod(fd, mode) != 0) {
        // Saved because close and unlink may overwrite errno.
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        setError(error, "cannot set the mode of " + temp, err);
        return -2;
    }
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as EIO.
            int err = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temp.c_str());
            setError(error, "cannot write " + temp, err);
            return -2;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // EINVAL and EROFS mean that the target does not support flushing, so they are tolerated.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        setError(error, "cannot flush " + temp, err);
        return -2;
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        setError(error, "cannot close " + temp, err);
        return -2;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        setError(error, "cannot rename " + temp + " to " + path, err);
        return -2;
    }
    return 0;
}
