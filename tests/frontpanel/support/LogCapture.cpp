#include "LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex& captureMutex()
{
    static QMutex m;
    return m;
}

// Guarded by captureMutex().
QStringList& capturedLines()
{
    static QStringList l;
    return l;
}

void captureHandler(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&captureMutex());
    capturedLines().append(text);
}

} // namespace

LogCapture::LogCapture()
{
    {
        QMutexLocker lock(&captureMutex());
        capturedLines().clear();
    }
    previous_ = qInstallMessageHandler(&captureHandler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(previous_);
}

QStringList LogCapture::captured()
{
    QMutexLocker lock(&captureMutex());
    return capturedLines();
}
