// The service checks read the process table directly and the restarts run
// the board's scripts with argument vectors.
#include "ServiceForm.h"

#include "CommandRunner.h"
#include "MediaLibraryMgr.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The kernel keeps at most 15 characters of a command name.
constexpr int kCommNameLength = 15;

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(4096);
}

// A process that ended and waits for its parent to collect it is not running.
bool isZombie(const QString& pidDir)
{
    const QByteArray stat = readProcFile(pidDir + QStringLiteral("/stat"));
    const int close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return true;  // gone meanwhile
    const char state = stat.at(close + 2);
    return state == 'Z' || state == 'X';
}

bool processMatches(const QString& pidDir, const QString& name)
{
    if (isZombie(pidDir))
        return false;
    const QByteArray comm = readProcFile(pidDir + QStringLiteral("/comm")).trimmed();
    if (!comm.isEmpty() && QString::fromUtf8(comm) == name.left(kCommNameLength))
        return true;
    const QByteArray cmdline = readProcFile(pidDir + QStringLiteral("/cmdline"));
    const int end = cmdline.indexOf('\0');
    const QByteArray first = end < 0 ? cmdline : cmdline.left(end);
    return !first.isEmpty() && QFileInfo(QString::fromUtf8(first)).fileName() == name;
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
    // The live process table of this machine, never under the board root.
    const QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (numeric && processMatches(proc.filePath(entry), name))
            return true;
    }
    return false;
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
