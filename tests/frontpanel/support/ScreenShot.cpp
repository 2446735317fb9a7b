/*
 * Runs one filtered selection of this executable's tests on a temporary X server and reports how
 * far it got, leaving the verdict to the caller. The result fills in stages, started, finished,
 * then exit code and output, so an early return leaves the later fields at their defaults.
 */
#include "ScreenShot.h"

#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>

QString artifactsDir()
{
    const char* dir = std::getenv("SONVERA_ARTIFACTS_DIR");
    const QString path = dir != nullptr && *dir != '\0' ? QString::fromUtf8(dir)
                                                        : QStringLiteral(SONVERA_BUILD_DIR "/artifacts");
    QDir().mkpath(path);
    return path;
}

XvfbChildRun runTestOnXvfb(const QString& filter, const QString& flag, const QString& value, int width,
                           int height)
{
    XvfbChildRun run;
    XvfbDisplay x(width, height);
    if (!x.ok()) {
        run.output = "Xvfb did not start";
        return run;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Overrides an inherited variable of the same name, or even the two set above, but not
    // ASAN_OPTIONS, which is set later.
    env.insert(flag, value);
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    run.started = child.waitForStarted(20000);
    if (!run.started)
        return run;
    // A crash counts as not finished, just like a timeout, so exitCode means something only when
    // finished is true.
    run.finished = child.waitForFinished(90000) && child.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        child.kill();
    // Reaps a killed child, so that the output read below includes what it wrote before it ended.
    child.waitForFinished(10000);
    run.exitCode = child.exitCode();
    run.output = child.readAll();
    return run;
}
