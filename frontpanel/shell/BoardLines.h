// Line readers for the small text files the board's scripts leave: each line
// loses only its trailing line feed, never a real last character.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Removes one trailing "\n" from `line`; any other last character stays.
void dropLineFeed(QByteArray* line);

// The lines of a file (path as given, already under the board root), each at
// most `maxBytes` long and without its line feed. 0 on success, -1 when the
// file cannot be opened (its error text in *error when given).
[[nodiscard]] int readLines(const QString& path, qint64 maxBytes, QList<QByteArray>* lines,
                            QString* error = nullptr);
