// Every Qt log line of the program (qDebug, qWarning, ...) while the object
// lives, from any thread; for tests that check what reaches the log.
#pragma once

#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines logged since the object was made.
    static QStringList captured();

private:
    QtMessageHandler previous_;
};
