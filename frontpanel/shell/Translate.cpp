#include "Translate.h"

#include "BoardLines.h"
#include "CommandRunner.h"
#include "DeviceSettings.h"

#include <QDebug>
#include <QFile>

int loadLabelTable()
{
    QFile file(boardPath(QStringLiteral("/root/labeltext")));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("no label table");
        return -1;
    }
    int rows = 0;
    // A line is at most a few hundred bytes; a longer one is cut, not kept whole.
    constexpr qint64 kMaxLine = 4096;
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kMaxLine);
        // The line feed is dropped before splitting; a last line without one
        // keeps its last character.
        dropLineFeed(&line);
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 4)
            continue;
        chineseLabels.append(QString::fromUtf8(fields.at(0)));
        englishLabels.append(QString::fromUtf8(fields.at(1)));
        japaneseLabels.append(QString::fromUtf8(fields.at(2)));
        koreanLabels.append(QString::fromUtf8(fields.at(3)));
        ++rows;
    }
    qDebug() << koreanLabels;
    qDebug("load language ok");
    return rows;
}

QString translateText(const QString& chinese, const QString& english)
{
    const int index = chineseLabels.indexOf(chinese);
    if (index < 0)
        return english;
    const QStringList* column = nullptr;
    switch (settingLanguage) {
    case 0: return chinese;
    case 1: column = &englishLabels; break;
    case 2: column = &japaneseLabels; break;
    case 3: column = &koreanLabels; break;
    default: return english;
    }
    return index < column->size() ? column->at(index) : english;
}
