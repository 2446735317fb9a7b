// SQLite connections of the media library: one per database file and thread.
#pragma once

#include <QSqlDatabase>
#include <QString>

// The connection of the calling thread to the SQLite file at path, opened
// when it is not yet. Its name is the file's last path component, "-" and the
// thread's pthread_self value. A connection of that name left by another
// thread (a thread id the system reused) or made for another file is replaced
// by a fresh one. Logs "check database fails,cause :" when it cannot be
// opened and returns the closed connection then. Any thread.
QSqlDatabase MediaDbConnection(const QString& path);

// Closes and forgets every connection to the file at path made by any
// thread (before the file is deleted). Call only while no other thread uses
// the file.
void DropMediaDbConnections(const QString& path);

// A transaction on a connection (a savepoint, so guards nest): rolled back
// unless commit() is called. Guards on one thread end in reverse order.
class ScopedTransaction {
public:
    explicit ScopedTransaction(QSqlDatabase db);
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;
    // True when the transaction was committed.
    [[nodiscard]] bool commit();

private:
    QSqlDatabase db_;
    QString name_;
    bool active_ = false;
};
