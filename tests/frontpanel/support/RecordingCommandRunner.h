// A command runner for tests: records every program and argument vector it
// is asked to run, answers with scripted results and, where a call sends
// standard output to a file, writes the scripted output there.
#pragma once

#include "CommandRunner.h"

#include <QList>
#include <QMap>
#include <QMutex>

class RecordingCommandRunner : public CommandRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        QString stdoutFile;
    };
    struct Reply {
        int status = 0;
        QByteArray output;
    };

    // Installs itself as the runner in use; the destructor restores the real one.
    RecordingCommandRunner();
    ~RecordingCommandRunner() override;

    // The answer for every later call of `program` (else status 0, no output).
    void setReply(const QString& program, const Reply& reply);
    QList<Call> calls() const;

    int run(const QString& program, const QStringList& arguments,
            const CommandOptions& options = CommandOptions(),
            CommandResult* result = nullptr) override;

private:
    mutable QMutex mutex_; // guards calls_ and replies_
    QList<Call> calls_;
    QMap<QString, Reply> replies_;
};
