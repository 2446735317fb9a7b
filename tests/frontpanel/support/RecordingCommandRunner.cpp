/*
 * Construction makes this object the process-wide command runner and destruction clears it again,
 * so the object must outlive the code that runs commands through it. Each run() logs its call and
 * answers from the replies keyed by program name; arguments play no part in the choice.
 */
#include "RecordingCommandRunner.h"

#include <QFile>
#include <QMutexLocker>

RecordingCommandRunner::RecordingCommandRunner()
{
    setCommandRunner(this);
}

RecordingCommandRunner::~RecordingCommandRunner()
{
    setCommandRunner(nullptr);
}

void RecordingCommandRunner::setReply(const QString& program, const Reply& reply)
{
    QMutexLocker lock(&mutex_);
    replies_.insert(program, reply);
}

QList<RecordingCommandRunner::Call> RecordingCommandRunner::calls() const
{
    QMutexLocker lock(&mutex_);
    return calls_;
}

int RecordingCommandRunner::run(const QString& program, const QStringList& arguments,
                                const CommandOptions& options, CommandResult* result)
{
    Reply reply;
    {
        // An unscripted program gets a default Reply. The lock ends before the file is written.
        QMutexLocker lock(&mutex_);
        calls_.append({program, arguments, options.stdoutFile});
        reply = replies_.value(program);
    }
    if (!options.stdoutFile.isEmpty()) {
        QFile file(options.stdoutFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(reply.output);
    } else if (result != nullptr) {
        result->output = reply.output;
    }
    if (result != nullptr)
        result->exitStatus = reply.status;
    return reply.status;
}
