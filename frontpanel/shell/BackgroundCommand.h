// Outside programs the front panel starts and does not wait for ("... &" of
// a shell line): run through the command runner on a worker thread.
#pragma once

#include <QString>
#include <QStringList>

// Any thread; returns at once. The program runs through commandRunner() on
// a worker thread; a failure is logged, nothing else looks at the result.
void runInBackground(const QString& program, const QStringList& arguments);
// Waits up to timeoutMs for every program started so; true when all ended
// (tests, and before a test's command runner goes away).
bool waitForBackgroundCommands(int timeoutMs);
