#include "CommandRunner.h"

#include "Common.h"

#include <QDebug>
#include <QProcess>

#include <atomic>

QString boardPath(const QString& absolutePath)
{
    return QString::fromStdString(BoardPath(absolutePath.toStdString()));
}

int ProcessRunner::run(const QString& program, const QStringList& arguments,
                       const CommandOptions& options, CommandResult* result)
{
    CommandResult local;
    CommandResult& out = result != nullptr ? *result : local;
    out = CommandResult();

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!options.stdoutFile.isEmpty())
        process.setStandardOutputFile(options.stdoutFile, QIODevice::Truncate);
    process.start(QIODevice::ReadOnly);
    // Starting is not part of the program's time: a loaded machine may be slow to fork.
    if (!process.waitForStarted(30000)) {
        qWarning() << "cannot run" << program << ":" << process.errorString();
        return -1;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(options.timeoutMs)) {
        qWarning() << program << "did not finish, killed";
        process.kill();
        process.waitForFinished(5000);
        return -2;
    }
    if (options.stdoutFile.isEmpty())
        out.output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit) {
        qWarning() << program << "crashed";
        return -2;
    }
    out.exitStatus = process.exitCode();
    return out.exitStatus;
}

namespace {
std::atomic<CommandRunner*> installedRunner{nullptr};
}

CommandRunner& commandRunner()
{
    static ProcessRunner processRunner;
    CommandRunner* runner = installedRunner.load();
    return runner != nullptr ? *runner : processRunner;
}

void setCommandRunner(CommandRunner* runner)
{
    installedRunner.store(runner);
}
