#include "BoardImage.h"

#include "CommandRunner.h"

QPixmap boardPixmap(const QString& absolutePath)
{
    QPixmap pixmap;
    if (!absolutePath.isEmpty())
        pixmap.load(boardPath(absolutePath));
    return pixmap;
}
