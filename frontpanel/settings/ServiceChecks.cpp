// The service checks read the process table directly and the restarts run
// the board's scripts with argument vectors.
#include "ServiceForm.h"

#include "CommandRunner.h"
#include "MediaLibraryMgr.h"

#include <QDebug>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The kernel keeps at most 15 characters of a command name.
constexpr int kCommNameLength = 15;

// Up to size - 1 bytes of a small /proc file, NUL-terminated; the count
// read, -1 when it cannot be read (the process is gone). Plain calls: the
// status icons walk the whole process table every two seconds.
int readProcFile(const char* path, char* buffer, int size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int total = 0;
    while (total < size - 1) {
        const ssize_t n = ::read(fd, buffer + total, static_cast<size_t>(size - 1 - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<int>(n);
    }
    ::close(fd);
    buffer[total] = '\0';
    return total;
}

// A process that ended and waits for its parent to collect it is not running.
bool isZombie(const std::string& pidDir)
{
    char stat[512];
    const int n = readProcFile((pidDir + "/stat").c_str(), stat, sizeof stat);
    const char* close = n > 0 ? std::strrchr(stat, ')') : nullptr;
    if (close == nullptr || close + 2 >= stat + n)
        return true;  // gone meanwhile
    const char state = close[2];
    return state == 'Z' || state == 'X';
}

bool processMatches(const std::string& pidDir, const std::string& name)
{
    char text[4096];
    // The command name first (one short read), the first word of the
    // command line only when that differs; the state only for a match.
    int n = readProcFile((pidDir + "/comm").c_str(), text, sizeof text);
    if (n < 0)
        return false;
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
    bool matches = n > 0 && name.compare(0, kCommNameLength, text) == 0;
    if (!matches) {
        n = readProcFile((pidDir + "/cmdline").c_str(), text, sizeof text);
        if (n <= 0)
            return false;
        const std::string first(text);  // up to the first NUL
        const size_t slash = first.rfind('/');
        matches = !first.empty() && (slash == std::string::npos ? first : first.substr(slash + 1)) == name;
    }
    return matches && !isZombie(pidDir);
}

int runScript(const char* script, const QStringList& extra = QStringList())
{
    QStringList arguments {boardPath(QLatin1String(script))};
    arguments += extra;
    return commandRunner().run(QStringLiteral("/bin/bash"), arguments);
}

} // namespace

bool isProcessRunning(const QString& name)
{
    if (name.isEmpty())
        return false;
    const std::string wanted = name.toStdString();
    // The live process table of this machine, never under the board root.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return false;
    bool found = false;
    while (!found) {
        const struct dirent* entry = ::readdir(proc);
        if (entry == nullptr)
            break;
        const char* d = entry->d_name;
        bool numeric = *d != '\0';
        for (const char* c = d; *c != '\0' && numeric; ++c)
            numeric = *c >= '0' && *c <= '9';
        if (numeric)
            found = processMatches(std::string("/proc/") + d, wanted);
    }
    ::closedir(proc);
    return found;
}

int isSonveraRunning(const QString& processName) { return isProcessRunning(processName) ? 1 : 0; }

int getMediaServiceState(const QString& processName)
{
    if (!isProcessRunning(processName))
        return 0;
    return QFile::exists(boardPath(QStringLiteral("/run/shm/minidlna_scanning"))) ? 2 : 1;
}

int isRenderServiceRunning(const QString& processName) { return isProcessRunning(processName) ? 1 : 0; }

int restartService(int index)
{
    // A script that fails is not reported: the next check shows the truth.
    switch (index) {
    case 0:
        qDebug("restart Sonvera ...");
        (void)runScript("/usr/bin/restart_sonvera.sh");
        break;
    case 1:
        qDebug("restart Media Library Service ...");
        (void)runScript("/usr/bin/restart_media_service.sh");
        break;
    case 2:
        qDebug("restart Media Render Service ...");
        (void)runScript("/usr/bin/restart_render_service.sh");
        break;
    case 3:
        qDebug("restart all system Service ...");
        if (CMediaLibraryMgr* library = CMediaLibraryMgr::getInstance())
            library->cleanCaches();
        (void)runScript("/usr/bin/restart_sonvera.sh");
        (void)runScript("/usr/bin/restart_media_service.sh", {QStringLiteral("rescan")});
        (void)runScript("/usr/bin/restart_render_service.sh");
        break;
    default:
        break;
    }
    return 0;
}
