/*
 * Helpers for screenshot tests: one resolves and creates the picture folder, the other counts
 * bright pixels.
 */
#include "ScreenShotUtil.h"

#include <QDir>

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

int brightPixels(const QImage& image, int threshold)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // qGray weighs the channels, so at threshold 200 white (255) counts but pure green
            // (127) does not.
            if (qGray(image.pixel(x, y)) > threshold)
                ++n;
        }
    }
    return n;
}
