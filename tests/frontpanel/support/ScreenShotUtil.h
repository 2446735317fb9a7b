// Screenshots kept as test artifacts: the folder and a measure of what was
// drawn. (The Xvfb child runs are XvfbChild.h's.)
#pragma once

#include <QImage>
#include <QString>

// $SONVERA_ARTIFACTS_DIR when set, else <build dir>/artifacts; created.
QString artifactsDir();
// Pixels brighter (grey level) than the threshold: text and marks drawn.
int brightPixels(const QImage& image, int threshold = 200);
