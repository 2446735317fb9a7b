#include "CdRip.h"

QString cdRipTargetName(const QString& trackName)
{
    QString name = trackName;
    while (name.endsWith(QLatin1Char('\n')) || name.endsWith(QLatin1Char('\r')))
        name.chop(1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QString();
    if (name.endsWith(QLatin1String(".cdda"), Qt::CaseInsensitive)) {
        name.chop(4);
        name += QLatin1String("wav");
    } else {
        name += QLatin1String(".wav");
    }
    return name;
}
