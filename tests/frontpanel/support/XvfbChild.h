// Runs one test of this test program again as a child drawing on a private
// Xvfb (the xcb platform), for screenshots of what a person sees.
#pragma once

#include <QByteArray>
#include <QString>

struct XvfbChildResult {
    bool started = false; // Xvfb and the child came up and the child ended
    int exitCode = -1;
    QByteArray output;    // the child's merged output
};

// `filter` is the child's --gtest_filter; `marker` is set to "1" in its
// environment so that the child test knows it is the child.
XvfbChildResult runTestOnXvfb(const QString& filter, const QString& marker, int timeoutMs = 120000);

// The folder the screenshots go to: $SONVERA_ARTIFACTS_DIR when set, else
// the build folder's "artifacts"; made when missing.
QString shotArtifactsDir();
// Runs the child test on a private Xvfb and checks (as test failures) that
// it came up, passed and left the picture `file` in the artifacts folder.
void expectShotsOnXvfb(const QString& filter, const QString& marker, const QString& file,
                       int timeoutMs = 120000);
