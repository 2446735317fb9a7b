/*
 * Stores media items as rows of one SQLite table, keyed by ObjectId, and turns rows back into
 * items. init has to run first: it opens the file, replaces a damaged one and creates the table.
 * Writing goes through prepareInsert and insertItem, reading whole items through kItemColumns and
 * readRow; each pair works by column position and must be changed together. The ascending ID
 * column records insertion order, which trimming and the newest-first listing rely on. The table
 * name becomes part of the SQL text, so it is checked once at construction and the methods using
 * it give up early when it was refused.
 */
#include "MetadataDb.h"

#include "Common.h"
#include "MediaConvert.h"
#include "SqlConnection.h"

#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

// The item columns of every SELECT, in the order readRow maps them.
const QLatin1String kItemColumns(
    "SELECT ObjectId,Title,Album,Artist,Url,AlbumArtUrl,ParentId,Duration,SampleRate,"
    "Channel,bitsPerSample,Duration,FileLength,isIsoTrack,isCueTrack,startTime,endTime,"
    "trackNo,Class FROM ");

// Accepts ASCII letters, digits and underscores, up to 64 characters. SQL cannot bind a table name
// as a parameter, so the name is pasted into statements unquoted and must not contain anything
// that SQL would read differently.
bool isPlainIdentifier(const QString& name)
{
    if (name.isEmpty() || name.size() > 64) return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                      (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
        bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // "t2" passes and "2t" does not: an unquoted identifier cannot begin with a digit.
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}

std::string columnText(const QSqlQuery& q, int i) { return stdText(q.value(i).toString()); }

}  // namespace

QString BoardFile(const char* absolutePath)
{
    return QString::fromStdString(BoardPath(absolutePath));
}

CMetadataDb::CMetadataDb() : CMetadataDb(BoardFile("/root/zelk/MetadataDb.db"), QStringLiteral("tblMetadata")) {}

// A refused name does not throw. The object exists but stays inert, and its methods report failure
// or do nothing.
CMetadataDb::CMetadataDb(const QString& path, const QString& table)
    : mTableName(table), mDbPath(path), mValidName(isPlainIdentifier(table))
{
    if (!mValidName) qWarning() << "refusing table name" << table << ": not a plain identifier";
}

CMetadataDb::~CMetadataDb() = default;

// Looks the connection up by path at each use and keeps no handle in the object. After init has
// dropped and reopened the connections, the next call therefore gets the new one.
QSqlDatabase CMetadataDb::database() const { return MediaDbConnection(mDbPath); }

// Can be called again: after a success it returns at once. A database that does not open gives 0
// but leaves mInitialised unset, so a later call tries again.
int CMetadataDb::init()
{
    if (!mValidName) return -1;
    if (mInitialised) return 0;
    QSqlDatabase db = database();
    if (!db.isOpen()) return 0;
    if (!isDatabaseFile(db)) {
        // Not an SQLite file (damaged, or something else written there): keep
        // it aside for inspection and start an empty one, so the library works.
        const QString aside = mDbPath + QLatin1String(".corrupt");
        qWarning() << "database file is damaged, moved aside:" << mDbPath << "->" << aside;
        // The local handle has to go before the connections are dropped; Qt regards a connection
        // as still in use while a QSqlDatabase copy of it exists.
        db = QSqlDatabase();
        DropMediaDbConnections(mDbPath);
        // QFile::rename does not overwrite, so the file set aside on an earlier occasion is
        // removed first. If renaming still fails the damaged file is deleted, because otherwise
        // the reopening below would find it again.
        QFile::remove(aside);
        if (!QFile::rename(mDbPath, aside)) QFile::remove(mDbPath);
        db = database();
        if (!db.isOpen()) return 0;
    }
    mInitialised = true;
    if (!db.tables().contains(mTableName)) return createTable(db);
    return 0;
}

bool CMetadataDb::isDatabaseFile(QSqlDatabase& db)
{
    // Opening an SQLite database does not yet read the file, so a damaged one shows up only at the
    // first real query. Reading sqlite_master works on an empty database too.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) return true;
    // SQLITE_NOTADB (26) and SQLITE_CORRUPT (11): the file is not usable.
    const QString code = q.lastError().nativeErrorCode();
    // Other errors, such as a locked database, count as usable, so a file that is merely busy is
    // not moved away.
    return code != QLatin1String("26") && code != QLatin1String("11");
}

// Creates the table and a unique index on ObjectId. SQLite ignores case in column names, so
// IsCueTrack here and isCueTrack in the SELECT are the same column.
int CMetadataDb::createTable(QSqlDatabase& db)
{
    if (!mValidName) return -1;
    QSqlQuery q(db);
    if (!q.prepare(QLatin1String("CREATE TABLE ") % mTableName %
                   QLatin1String(" (ID INTEGER PRIMARY KEY AUTOINCREMENT,ObjectId TEXT,Title TEXT,"
                                 "Album TEXT,Artist TEXT,Url TEXT,SampleRate INT,Channel INT,"
                                 "bitsPerSample INT,Duration INT,IsCueTrack INT,IsIsoTrack INT,"
                                 "startTime INT,endTime INT,FileLength INT,TrackNo INT,Class TEXT,"
                                 "ParentId TEXT,AlbumArtUrl TEXT,cacheDate INT);")))
        return -1;
    if (!q.exec())
        qDebug() << "create table " << mTableName << " fails,cause :" << q.lastError().text();
    QSqlQuery index(db);
    // The index makes a second row with the same ObjectId fail at insertion and speeds up the
    // lookups by key. For tblMetadata its name is IDX_TBLMETADATA_ID.
    if (!index.exec(QLatin1String("CREATE UNIQUE INDEX IDX_") % mTableName.toUpper() %
                    QLatin1String("_ID ON ") % mTableName % QLatin1String(" (ObjectId)")))
        qDebug() << "CREATE INDEX fails,cause :" << index.lastError().text();
    return 0;
}

namespace {

// Kept apart from insertItem so that a batch prepares the statement once and runs it for each
// item.
bool prepareInsert(QSqlQuery* q, const QString& table)
{
    if (q->prepare(QLatin1String("INSERT INTO ") % table %
                   QLatin1String(" (ObjectId,Title,Album,Artist,Url,SampleRate,Channel,bitsPerSample,"
                                 "Duration,IsCueTrack,IsIsoTrack,startTime,endTime,FileLength,TrackNo,"
                                 "Class,ParentId,AlbumArtUrl,cacheDate) VALUES "
                                 "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")))
        return true;
    qDebug() << "CMetadataCacheMgr::writeMediaItem fails,cause:" << q->lastError().text();
    return false;
}

// Binds one item to a query from prepareInsert and runs it. Each call replaces all the bound
// values, so nothing carries over from the item before. A key already in the table makes it return
// false.
bool insertItem(QSqlQuery* q, CMediaItemExt* item)
{
    const std::string key = item->getId();
    // Same order as the column list in prepareInsert. The last value is the current time in
    // seconds, for cacheDate.
    const QVariant values[] = {qText(key), qText(item->Name), qText(item->Album), qText(item->Artist),
                               qText(item->Url), item->SampleRate, item->Channels,
                               item->bitsPerSample, item->duration, item->isCueTrack,
                               item->isIsoTrack, item->startTime, item->endTime,
                               static_cast<qlonglong>(item->Length), item->trackNo,
                               qText(item->Class), qText(item->ParentId), qText(item->AlbumArtUrl),
                               static_cast<qlonglong>(static_cast<unsigned>(time(nullptr)))};
    // 19 is the number of columns, of placeholders and of values; a new column changes all of
    // them.
    for (int i = 0; i < 19; ++i) q->bindValue(i, values[i]);
    if (!q->exec()) {
        qDebug() << "INSERT Item fails,cause :" << q->lastError().text();
        return false;
    }
    return true;
}

}  // namespace

// Inserts only, never replaces: an item whose key is already stored gives -1 and the old row
// stays.
int CMetadataDb::writeMediaItem(CMediaItemExt* item)
{
    if (!item || !mValidName) return -1;
    (void)item->getId();  // the identifier is made even when the insert fails
    QSqlQuery q(database());
    if (!prepareInsert(&q, mTableName)) return -1;
    return insertItem(&q, item) ? 0 : -1;
}

// Returns how many rows were written; a row that fails is marked and the next one is tried. It
// starts no transaction, so a caller that wants a single commit opens one around the call, as
// flushPendingCache does.
int CMetadataDb::writeMediaItems(std::vector<CMediaItemExt>* items, std::vector<bool>* failed)
{
    if (!items || !mValidName) return -1;
    QSqlQuery q(database());
    if (!prepareInsert(&q, mTableName)) return -1;
    // Sized only once the statement is prepared. On a return of -1 the vector is as the caller
    // passed it.
    if (failed) failed->assign(items->size(), false);
    int written = 0;
    for (size_t i = 0; i < items->size(); ++i) {
        if (insertItem(&q, &(*items)[i]))
            ++written;
        else if (failed)
            (*failed)[i] = true;
    }
    return written;
}

// Maps the columns by position, so the numbers follow kItemColumns and not the order in the table.
// It fills the item in place and expects the query to stand on a valid row.
void CMetadataDb::readRow(CMediaItemExt* item, const QSqlQuery& q)
{
    const std::string key = columnText(q, 0);
    item->Name = columnText(q, 1);
    item->Album = columnText(q, 2);
    item->Artist = columnText(q, 3);
    item->Url = columnText(q, 4);
    item->AlbumArtUrl = columnText(q, 5);
    item->ParentId = columnText(q, 6);
    // Duration is selected twice, as columns 7 and 11, for the text field and the number. Going
    // through toInt turns a NULL into "0".
    item->Duration = std::to_string(q.value(7).toInt());
    item->SampleRate = q.value(8).toInt();
    item->Channels = q.value(9).toInt();
    item->bitsPerSample = q.value(10).toInt();
    item->duration = q.value(11).toInt();
    item->Length = static_cast<unsigned>(q.value(12).toLongLong());
    item->isIsoTrack = q.value(13).toInt();
    item->isCueTrack = q.value(14).toInt();
    item->startTime = q.value(15).toInt();
    item->endTime = q.value(16).toInt();
    item->trackNo = q.value(17).toInt();
    item->Class = columnText(q, 18);
    // The table has no column for this; a row read back is always a playable item, not a folder.
    item->isContainer = false;
    // The stored id is set last, after the other fields, so the item carries the key it was found
    // under.
    item->setId(key.c_str());
}

// Gives -1 both for a key that is not stored and for a failed query; the item is untouched in
// either case, so the caller can go on filling it.
int CMetadataDb::readMediaItem(const std::string& key, CMediaItemExt* item)
{
    if (!item || !mValidName) return -1;
    QSqlQuery q(database());
    // Rows are read once from front to back, so Qt need not keep the ones already passed.
    q.setForwardOnly(true);
    if (!q.prepare(kItemColumns % mTableName % QLatin1String(" where ObjectId=?"))) {
        qDebug() << "select * from " << mTableName << " fails, cause" << q.lastError().text();
        return -1;
    }
    q.addBindValue(qText(key));
    if (!q.exec() || !q.next()) return -1;
    readRow(item, q);
    return 0;
}

// Reads many keys in groups: 1200 keys take three statements of 500, 500 and 200. Keys without a
// row are simply absent from the map. The map is added to, not cleared, and after -1 it may hold
// the rows of earlier groups, so callers should not treat it as complete then.
int CMetadataDb::readMediaItems(const std::vector<std::string>& keys,
                                std::unordered_map<std::string, CMediaItemExt>* out)
{
    if (!out || !mValidName) return -1;
    constexpr size_t kChunk = 500;  // below SQLite's limit of bound values
    QSqlDatabase db = database();
    int n = 0;
    for (size_t from = 0; from < keys.size(); from += kChunk) {
        const size_t count = std::min(kChunk, keys.size() - from);
        QString marks;
        marks.reserve(static_cast<int>(count * 2));
        // One placeholder per key: three keys give "?,?,?". The last group is usually shorter, so
        // the statement is built anew for each group.
        for (size_t i = 0; i < count; ++i) marks += i ? QLatin1String(",?") : QLatin1String("?");
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(kItemColumns % mTableName % QLatin1String(" where ObjectId IN (") % marks %
                       QLatin1String(")"))) {
            qDebug() << "select * from " << mTableName << " fails, cause" << q.lastError().text();
            return -1;
        }
        // Placeholders count from 0 in each statement, while the keys continue from `from`.
        for (size_t i = 0; i < count; ++i) q.bindValue(static_cast<int>(i), qText(keys[from + i]));
        if (!q.exec()) return -1;
        while (q.next()) {
            CMediaItemExt item;
            readRow(&item, q);
            // Copied before the move below, which leaves the item's own strings unspecified.
            std::string key = item.ObjectId;
            (*out)[key] = std::move(item);
            ++n;
        }
    }
    return n;
}

// Appends each row as a new item that the list takes over, and returns their number. Only the
// exact value 1 asks for newest first; otherwise the statement names no order and SQLite chooses
// it.
int CMetadataDb::readAll(CMediaItemList* list, int newestFirst)
{
    if (!list || !mValidName) return -1;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    QString sql = kItemColumns % mTableName;
    if (newestFirst == 1) sql += QLatin1String(" ORDER BY ID DESC");
    if (!q.prepare(sql)) {
        qDebug() << "select * from " << mTableName << " fails, cause" << q.lastError().text();
        return -1;
    }
    if (!q.exec()) return -1;
    int n = 0;
    while (q.next()) {
        auto item = std::make_unique<CMediaItemExt>();
        readRow(item.get(), q);
        list->push_back(item.release());
        ++n;
    }
    return n;
}

// A failed query also answers 0, so "not there" can mean "could not be checked". The insert is
// still guarded by the unique index.
int CMetadataDb::isExist(const std::string& key)
{
    if (!mValidName) return 0;
    QSqlQuery q(database());
    if (!q.prepare(QLatin1String("SELECT count(*) FROM ") % mTableName % QLatin1String(" where ObjectId=?"))) {
        qDebug() << "select from " << mTableName << " fails, cause" << q.lastError().text();
        return 0;
    }
    q.addBindValue(qText(key));
    if (!q.exec() || !q.next()) {
        qDebug() << "CMetadataCacheMgr::isExist, " << q.lastError().text();
        return 0;
    }
    return q.value(0).toInt() > 0 ? 1 : 0;
}

// Returns 0 on failure as well as for an empty table; autoCleanCache then sees a small table and
// deletes nothing.
int CMetadataDb::count()
{
    if (!mValidName) return 0;
    QSqlQuery q(database());
    if (!q.prepare(QLatin1String("SELECT count(*) FROM ") % mTableName)) {
        qDebug() << "select from " << mTableName << " fails, cause" << q.lastError().text();
        return 0;
    }
    if (!q.exec() || !q.next()) return 0;
    return q.value(0).toInt();
}

// Changes three columns of a stored row and does nothing for an unknown item. The row keeps its
// ID, so an update does not make it newer for the trimming or the listing order.
void CMetadataDb::updateAudioFormat(CMediaItemExt* item)
{
    if (!item || !mValidName) return;
    const std::string key = item->getId();
    if (!isExist(key)) return;
    QSqlQuery q(database());
    if (!q.prepare(QLatin1String("UPDATE ") % mTableName %
                   QLatin1String("  set SampleRate=:SampleRate,Channel=:Channel,"
                                 "bitsPerSample=:bitsPerSample  where ObjectId=:ObjectId"))) {
        qDebug() << "UPDATE from " << mTableName << " fails, cause" << q.lastError().text();
        return;
    }
    q.bindValue(QStringLiteral(":SampleRate"), item->SampleRate);
    q.bindValue(QStringLiteral(":Channel"), item->Channels);
    q.bindValue(QStringLiteral(":bitsPerSample"), item->bitsPerSample);
    q.bindValue(QStringLiteral(":ObjectId"), qText(key));
    if (!q.exec()) qDebug() << "UPDATE from " << mTableName << " fails, cause" << q.lastError().text();
}

// A key that is not stored still gives 0, because a DELETE that matches no row succeeds. -1 means
// the statement itself failed.
int CMetadataDb::deleteItem(const std::string& key)
{
    if (!mValidName) return -1;
    QSqlQuery q(database());
    int rc = -1;
    if (q.prepare(QLatin1String("DELETE FROM  ") % mTableName % QLatin1String(" where ObjectId=:ObjectId"))) {
        q.bindValue(QStringLiteral(":ObjectId"), qText(key));
        if (q.exec()) rc = 0;
    }
    if (rc != 0) qDebug() << "DELETE from " << mTableName << " fails, cause" << q.lastError().text();
    qDebug() << "remove item from cache,ID=" << qText(key);
    return rc;
}

// Removes the rows but keeps the table and its index. With AUTOINCREMENT the IDs continue from the
// highest one used, so new rows still sort as newer.
void CMetadataDb::deleteAll()
{
    if (!mValidName) return;
    QSqlQuery q(database());
    if (!q.prepare(QLatin1String("DELETE FROM  ") % mTableName)) {
        qDebug() << "DELETE FROM " << mTableName << " fails, cause" << q.lastError().text();
        return;
    }
    if (!q.exec()) qDebug() << "DELETE " << mTableName << " fails, cause" << q.lastError().text();
}

// Does nothing below the limit. Once it is reached, the oldest rows are deleted in one
// transaction, all of them or none.
void CMetadataDb::autoCleanCache()
{
    if (!mValidName) return;
    const int n = count();
    if (n < mMaxCount) return;
    // Removes the excess plus a tenth of the limit, so that the next insert does not trigger
    // another trim. With a limit of 1000 and 1050 rows, 50 + 100 = 150 are deleted and 900 stay.
    const int k = n - mMaxCount + mMaxCount / 10;
    qDebug() << "cache item count=[" << n << "],reached max limit (" << mMaxCount << ")";
    qDebug() << "will delete count:" << k;

    QSqlDatabase db = database();
    ScopedTransaction transaction(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The lowest IDs are the rows inserted first. Age here means insertion, not last use: reading
    // a row does not protect it.
    if (!q.prepare(QLatin1String("SELECT ID,ObjectId FROM ") % mTableName %
                   QLatin1String(" ORDER BY ID LIMIT ?"))) {
        qDebug() << "autoCleanCache,prepare sql fails,cause:" << q.lastError().text();
        return;
    }
    q.addBindValue(k);
    if (!q.exec()) {
        qDebug() << "autoCleanCache,exec sql fails,cause:" << q.lastError().text();
        return;
    }
    // The keys are collected before anything is deleted, so the table is not changed while the
    // SELECT is still stepping through it.
    std::vector<std::string> keys;
    while (q.next()) keys.push_back(columnText(q, 1));
    // Ends the SELECT now; an unfinished statement would stay active on the connection during the
    // deletes and the commit.
    q.finish();
    int deleted = 0;
    for (const std::string& key : keys) {
        if (deleteItem(key) != 0) return;  // rolled back: nothing half-trimmed
        ++deleted;
    }
    if (transaction.commit()) qDebug() << "delete cache item [" << deleted << "] ok";
}

void CMetadataDb::cleanCache(const char*)
{
    qDebug() << "not implementation cleanCache with Path";
}

// Uses the same table name as the default constructor but another file, so the two sets of rows
// stay apart.
CMetadataCacheMgr::CMetadataCacheMgr()
    : CMetadataDb(BoardFile("/root/zelk/MetadataCache.db"), QStringLiteral("tblMetadata"))
{
}

CMetadataCacheMgr::~CMetadataCacheMgr() = default;
