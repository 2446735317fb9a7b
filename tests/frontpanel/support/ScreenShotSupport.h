// Screenshot tests: where the pictures go, and a test of the same binary run
// as a child on a private X server.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// $SONVERA_ARTIFACTS_DIR when set, else <build>/artifacts; created.
QString artifactsDir();

struct XvfbChildRun {
    bool ran = false;      // started and finished within the bound
    bool exitedZero = false;
    QByteArray output;     // standard output and error
};

// Starts Xvfb and runs this test binary with --gtest_filter=filter on it
// (QT_QPA_PLATFORM xcb, the extra environment added); waits up to 120 s.
XvfbChildRun runTestOnXvfb(const QString& filter, const QMap<QString, QString>& environment);

// Runs the child test on a private Xvfb with `marker` set to "1" and checks
// (as test failures) that it came up, passed and left the picture `file` in
// the artifacts folder.
void expectShotsOnXvfb(const QString& filter, const QString& marker, const QString& file);
