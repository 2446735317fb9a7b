// Every outside program the front panel runs goes through one runner: a
// program and its argument vector, never a shell line carrying a value.
// Tests put a recorder in place of the real one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A fixed board path ("/root/zelk/...", "/run/shm/...") under BOARD_ROOT.
QString boardPath(const QString& absolutePath);

struct CommandOptions {
    QString stdoutFile;   // when set, standard output goes to this file (truncated)
    int timeoutMs = 60000; // the program is killed when it runs longer than this
};

struct CommandResult {
    int exitStatus = -1;  // the program's exit status, -1 when it did not run or was killed
    QByteArray output;    // standard output, unless sent to a file
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Any thread; blocks until the program ends or times out. Returns 0 when
    // the program ran and exited 0, its exit status when it exited non-zero,
    // -1 when it could not be started, -2 when it crashed or timed out.
    [[nodiscard]] virtual int run(const QString& program, const QStringList& arguments,
                                  const CommandOptions& options = CommandOptions(),
                                  CommandResult* result = nullptr) = 0;
};

// Runs programs as child processes (QProcess).
class ProcessRunner : public CommandRunner {
public:
    int run(const QString& program, const QStringList& arguments,
            const CommandOptions& options = CommandOptions(),
            CommandResult* result = nullptr) override;
};

// The runner in use: a ProcessRunner unless a test set another.
CommandRunner& commandRunner();
// Sets the runner in use (not owned; null restores the real one). Set it
// before any thread may run a program.
void setCommandRunner(CommandRunner* runner);
