// Screenshots of the front-panel tests: the artifacts folder, and a run of
// one test of this executable as a child drawing on a private Xvfb.
#pragma once

#include <QByteArray>
#include <QString>

// $SONVERA_ARTIFACTS_DIR when set, else <build dir>/artifacts (made).
QString artifactsDir();

struct XvfbChildRun {
    bool started = false;  // Xvfb and the child started
    bool finished = false; // the child ended normally within the bound
    int exitCode = -1;
    QByteArray output;     // standard output and error of the child
};
// Runs this executable with --gtest_filter=<filter> on a fresh Xvfb (the xcb
// platform), with the environment variable `flag` set to `value`; waits up to
// 90 s. Leak checks are off in the child (Qt's X11 libraries keep memory
// to the end; the offscreen tests check leaks).
XvfbChildRun runTestOnXvfb(const QString& filter, const QString& flag,
                           const QString& value = QStringLiteral("1"), int width = 800, int height = 480);
