/*
 * Hands each thread its own SQLite connection per file and wraps savepoints in a scope guard. Qt
 * connections belong to the thread that made them, so a mutex-guarded registry records the maker
 * and path behind each connection name. The guard works on such a connection and names its
 * savepoints by a per-thread depth.
 */
#include "SqlConnection.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <pthread.h>

namespace {

struct Owner {
    QString path;
    uint64_t thread = 0;
};

// Which thread made each connection of ours, and for which file.
std::mutex gRegistryMutex;            // guards gRegistry
std::map<QString, Owner> gRegistry;  // connection name -> maker

// A number of the calling thread that no later thread reuses.
uint64_t threadToken()
{
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t token = next++;
    return token;
}

}  // namespace

QSqlDatabase MediaDbConnection(const QString& path)
{
    const QString name = QFileInfo(path).fileName() + QLatin1Char('-') +
                         QString::number(static_cast<qulonglong>(pthread_self()));
    const uint64_t me = threadToken();
    QSqlDatabase db;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        auto it = gRegistry.find(name);
        // The name holds only the file's base name, so /a/x.db and /b/x.db collide on one thread;
        // comparing the path catches that.
        bool ours = it != gRegistry.end() && it->second.thread == me && it->second.path == path;
        if (!ours) {
            if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            gRegistry[name] = Owner{path, me};
        } else {
            // false leaves opening to the shared check below, which also retries a connection
            // whose earlier open failed.
            db = QSqlDatabase::database(name, false);
        }
    }
    if (!db.isOpen() && !db.open())
        qDebug() << "check database fails,cause :" << db.lastError().text();
    // May be returned closed, so callers have to check isOpen().
    return db;
}

void DropMediaDbConnections(const QString& path)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    for (auto it = gRegistry.begin(); it != gRegistry.end();) {
        // Compared as plain text: path must be spelled as it was for MediaDbConnection.
        if (it->second.path == path) {
            QSqlDatabase::removeDatabase(it->first);
            it = gRegistry.erase(it);
        } else {
            ++it;
        }
    }
}

// Savepoints nest: a guard inside another one's scope commits into it, and a
// rollback undoes only what happened since this guard was made.
namespace {
thread_local int gSavepointDepth = 0;

bool runStatement(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    qDebug() << sql << "fails,cause :" << q.lastError().text();
    return false;
}
}  // namespace

// The first guard on a thread uses sp0, one nested in it sp1. Guards must end in reverse order so
// that the depth matches the open savepoints.
ScopedTransaction::ScopedTransaction(QSqlDatabase db) : db_(std::move(db))
{
    name_ = QStringLiteral("sp") + QString::number(gSavepointDepth);
    active_ = db_.isOpen() && runStatement(db_, QLatin1String("SAVEPOINT ") + name_);
    if (active_) ++gSavepointDepth;
}

ScopedTransaction::~ScopedTransaction()
{
    if (!active_) return;
    --gSavepointDepth;
    // ROLLBACK TO undoes the changes but keeps the savepoint open; the RELEASE removes it.
    runStatement(db_, QLatin1String("ROLLBACK TO ") + name_);
    runStatement(db_, QLatin1String("RELEASE ") + name_);
}

bool ScopedTransaction::commit()
{
    if (!active_) return false;
    // Cleared first, so the destructor does nothing after a commit, whether it succeeded or not.
    active_ = false;
    --gSavepointDepth;
    if (runStatement(db_, QLatin1String("RELEASE ") + name_)) return true;
    runStatement(db_, QLatin1String("ROLLBACK TO ") + name_);
    runStatement(db_, QLatin1String("RELEASE ") + name_);
    return false;
}
