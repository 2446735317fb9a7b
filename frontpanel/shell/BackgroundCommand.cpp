#include "BackgroundCommand.h"

#include "CommandRunner.h"

#include <QDebug>
#include <QRunnable>
#include <QThreadPool>

namespace {

QThreadPool& backgroundPool()
{
    // Destroyed at exit, after waiting for what still runs.
    static QThreadPool pool;
    return pool;
}

class BackgroundRun : public QRunnable {
public:
    BackgroundRun(QString program, QStringList arguments)
        : program_(std::move(program)), arguments_(std::move(arguments))
    {
    }
    void run() override
    {
        const int rc = commandRunner().run(program_, arguments_);
        if (rc != 0)
            qWarning("%s ended with %d", program_.toUtf8().constData(), rc);
    }

private:
    QString program_;
    QStringList arguments_;
};

} // namespace

void runInBackground(const QString& program, const QStringList& arguments)
{
    backgroundPool().start(new BackgroundRun(program, arguments));
}

bool waitForBackgroundCommands(int timeoutMs)
{
    return backgroundPool().waitForDone(timeoutMs);
}
