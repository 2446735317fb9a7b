/*
 * Runs one test of the running program again in a child process whose environment points it at a
 * private Xvfb, and hands back its merged output and exit code. expectShotsOnXvfb builds on this:
 * it checks the run first, then looks for the picture in the artifacts folder. The child inherits
 * the parent's environment, SONVERA_ARTIFACTS_DIR included.
 */
#include "XvfbChild.h"

#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>

XvfbChildResult runTestOnXvfb(const QString& filter, const QString& marker, int timeoutMs)
{
    XvfbChildResult result;
    // Declared before the child process so that it is destroyed after it: the server outlives the
    // child on every return path.
    XvfbDisplay x;
    if (!x.ok()) {
        result.output = "Xvfb did not start";
        return result;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(marker, QStringLiteral("1"));
    env.remove(QStringLiteral("XAUTHORITY"));
    // Qt's X11 and D-Bus libraries keep allocations to the end; the child
    // only draws, the leak checks run in the offscreen tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    // The start has its own limit of 20 s; timeoutMs counts only from then on.
    if (!child.waitForStarted(20000) || !child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(10000);
        result.output = child.readAll() + "\nthe child did not start or end in time";
        return result;
    }
    result.started = true;
    result.output = child.readAll();
    // A crashed child has no meaningful exit code, so it is reported as -1.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return result;
}

QString shotArtifactsDir()
{
    const char* dir = std::getenv("SONVERA_ARTIFACTS_DIR");
    const QString path = dir != nullptr && *dir != '\0' ? QString::fromUtf8(dir)
                                                        : QStringLiteral(SONVERA_BUILD_DIR "/artifacts");
    QDir().mkpath(path);
    return path;
}

void expectShotsOnXvfb(const QString& filter, const QString& marker, const QString& file, int timeoutMs)
{
    const XvfbChildResult run = runTestOnXvfb(filter, marker, timeoutMs);
    ASSERT_TRUE(run.started) << run.output.constData();
    EXPECT_EQ(run.exitCode, 0) << run.output.constData();
    // A filter that matches no test, or a child that skips itself, also exits with 0; only this
    // line of the output proves that one test ran and passed.
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
    EXPECT_TRUE(QFile::exists(shotArtifactsDir() + QLatin1Char('/') + file)) << file.toStdString();
}
