// Screenshots kept as test artifacts: the folder, and running this test
// binary's drawing case as a child on a private Xvfb (the real X11 path).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// $SONVERA_ARTIFACTS_DIR when set, else <build dir>/artifacts; created.
QString artifactsDir();

struct ChildRun {
    bool started = false;  // Xvfb and the child started and the child ended
    int exitCode = -1;
    QByteArray output;     // the child's standard output and error
};

// Starts Xvfb, runs this binary with --gtest_filter=<gtestFilter> on it
// (platform xcb) with the extra environment, waits up to 120 s.
ChildRun runTestOnXvfb(const QString& gtestFilter, const QMap<QString, QString>& environment);
