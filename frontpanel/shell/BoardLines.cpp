#include "BoardLines.h"

#include <QFile>

void dropLineFeed(QByteArray* line)
{
    if (line->endsWith('\n'))
        line->chop(1);
}

int readLines(const QString& path, qint64 maxBytes, QList<QByteArray>* lines, QString* error)
{
    lines->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr)
            *error = file.errorString();
        return -1;
    }
    // readLine(n) reads at most n - 1 bytes.
    while (!file.atEnd()) {
        QByteArray line = file.readLine(maxBytes + 1);
        if (line.isEmpty())
            break;
        dropLineFeed(&line);
        lines->append(line);
    }
    return 0;
}
