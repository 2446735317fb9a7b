/*
 * Reruns the current executable as a child with a test filter, on an X server that lives only for
 * that call. The parent keeps its own platform and environment, since only a copy of the
 * environment is changed. Failure to start or finish is reported through the same output string as
 * the child's text, so output must not be null.
 */
#include "ScreenArtifacts.h"

#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdlib>

QString artifactsDir()
{
    const char* dir = std::getenv("SONVERA_ARTIFACTS_DIR");
    const QString path = dir != nullptr && *dir != '\0'
                             ? QString::fromUtf8(dir)
                             : QStringLiteral(SONVERA_BUILD_DIR "/artifacts");
    QDir().mkpath(path);
    return path;
}

bool runOnXvfb(const QString& filter, QString* output, const QProcessEnvironment& extra)
{
    XvfbDisplay x;
    if (!x.ok()) {
        *output = QStringLiteral("Xvfb did not start");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SONVERA_ON_XVFB"), QStringLiteral("1"));
    // An inherited authority file belongs to the parent's display, not to this private one.
    env.remove(QStringLiteral("XAUTHORITY"));
    // Qt's X11 libraries keep allocations to the end; the child only draws,
    // the leak checks run in the offscreen tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Inserted last, so the caller's values win over the ones set above.
    env.insert(extra);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    // The two bounds add up: up to 20 s to start, then 90 s to finish.
    if (!child.waitForStarted(20000) || !child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished(10000);
        *output = QStringLiteral("the child did not finish");
        return false;
    }
    *output = QString::fromUtf8(child.readAll());
    // A crash fails on exitStatus, a failed test on the exit code; the text checks also demand
    // that the test summary was really printed.
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output->contains(QStringLiteral("[  PASSED  ]")) &&
           !output->contains(QStringLiteral("[  FAILED  ]"));
}
