// Helpers of the front-panel tests.
#pragma once

#include <functional>

// Runs the event loop until `done` holds or `timeoutMs` passes; returns
// whether it held. Use instead of fixed sleeps.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Readable Qt strings in the tests' failure messages.
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
