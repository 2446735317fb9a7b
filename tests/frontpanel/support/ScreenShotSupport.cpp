/*
 * runTestOnXvfb() runs this binary again on a private X server and returns the raw outcome;
 * expectShotsOnXvfb() turns that outcome into test failures. Parent and child find the same
 * picture folder because the child inherits the environment artifactsDir() reads.
 */
#include "ScreenShotSupport.h"

#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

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

XvfbChildRun runTestOnXvfb(const QString& filter, const QMap<QString, QString>& environment)
{
    XvfbChildRun run;
    XvfbDisplay x;
    if (!x.ok()) {
        run.output = "Xvfb did not start";
        return run;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XAUTHORITY"));
    // Qt's X11 and D-Bus libraries keep allocations to the end; the child
    // only draws, the leak checks run in the offscreen tests.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Added last, so an entry here replaces any default above, including the platform or
    // ASAN_OPTIONS.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForStarted(20000)) {
        run.output = "the child did not start";
        return run;
    }
    // On a timeout, ran stays false and output keeps what the child had printed so far, which
    // helps to see where it hung.
    run.ran = child.waitForFinished(120000);
    run.output = child.readAll();
    run.exitedZero = run.ran && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!run.ran) {
        child.kill();
        child.waitForFinished(10000);
    }
    return run;
}

void expectShotsOnXvfb(const QString& filter, const QString& marker, const QString& file)
{
    const XvfbChildRun run = runTestOnXvfb(filter, {{marker, QStringLiteral("1")}});
    // A fatal failure returns from this function only; the calling test goes on unless it checks
    // for it.
    ASSERT_TRUE(run.ran) << run.output.constData();
    EXPECT_TRUE(run.exitedZero) << run.output.constData();
    // The filter must select exactly one test: a summary of "[  PASSED  ] 2 tests." does not
    // contain this text, nor does one of 10.
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.constData();
    EXPECT_TRUE(QFile::exists(artifactsDir() + QLatin1Char('/') + file)) << file.toStdString();
}
