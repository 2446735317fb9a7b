// Screenshot tests: where the pictures go, and this test program run again
// on a private X server.
#pragma once

#include <QProcessEnvironment>
#include <QString>

// $SONVERA_ARTIFACTS_DIR, else the build folder's "artifacts" (created).
QString artifactsDir();
// Runs this test program again on a private Xvfb with only the tests of
// `filter` and the extra environment; true when the child passed. Its
// output goes to *output.
bool runOnXvfb(const QString& filter, QString* output,
               const QProcessEnvironment& extra = QProcessEnvironment());
