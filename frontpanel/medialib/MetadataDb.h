// One SQLite table of media items in one database file, with a row limit.
// Every table has the same schema; only the table name changes.
#pragma once

#include "MediaItem.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

class QSqlQuery;

class CMetadataDb {
public:
    // tblMetadata in "/root/zelk/MetadataDb.db" (under the board root).
    CMetadataDb();
    // The given file and table; a table name that is not a plain identifier
    // makes every operation fail.
    CMetadataDb(const QString& path, const QString& table);
    virtual ~CMetadataDb();
    CMetadataDb(const CMetadataDb&) = delete;
    CMetadataDb& operator=(const CMetadataDb&) = delete;

    // Creates the table and its unique index on ObjectId; 0, -1 when the
    // CREATE TABLE cannot be prepared.
    virtual int createTable(QSqlDatabase& db);
    // Deletes the row with that key; 0, -1 on failure.
    virtual int deleteItem(const std::string& key);
    // Fills item from the current row of a SELECT of the item columns.
    virtual void readRow(CMediaItemExt* item, const QSqlQuery& query);
    // Opens the file and creates the table once. 0 (also while the file
    // cannot be opened: the next call tries again), -1 when the table cannot
    // be made or its name is not a plain identifier. A file that is not an
    // SQLite database is renamed to <file>.corrupt and started afresh. Call
    // before other threads use the file.
    [[nodiscard]] virtual int init();
    // Once the table holds mMaxCount rows, deletes the oldest so that 90 %
    // of the limit stay, in one transaction.
    virtual void autoCleanCache();

    // Inserts the item under getId(); 0, -1 on failure (a duplicate key).
    [[nodiscard]] int writeMediaItem(CMediaItemExt* item);
    // Inserts each item as writeMediaItem does, through one prepared
    // statement (the caller holds the transaction); failed tells, per item,
    // whether its insert failed. The number written, -1 when the statement
    // cannot be prepared (nothing written).
    int writeMediaItems(std::vector<CMediaItemExt>* items, std::vector<bool>* failed);
    // Reads the row with that key into item; 0 found, -1 not found or failure.
    [[nodiscard]] int readMediaItem(const std::string& key, CMediaItemExt* item);
    // Reads the rows of many keys at once (one statement per 500 keys) into
    // out, keyed by ObjectId. The number of rows read, -1 on failure.
    int readMediaItems(const std::vector<std::string>& keys,
                       std::unordered_map<std::string, CMediaItemExt>* out);
    // Appends every row as a new CMediaItemExt; newestFirst 1 orders by
    // insertion, newest first. The number of rows read, -1 on failure.
    int readAll(CMediaItemList* list, int newestFirst);
    // 1 when a row has that key, else 0 (also on failure).
    int isExist(const std::string& key);
    // Number of rows; 0 on failure.
    int count();
    // Stores the item's SampleRate, Channels and bitsPerSample when its row exists.
    void updateAudioFormat(CMediaItemExt* item);
    // Deletes the row with that key through deleteItem.
    int remove(const std::string& key) { return deleteItem(key); }
    // Deletes every row; the table stays.
    void deleteAll();
    void setMaxCount(int count) { mMaxCount = count; }
    int maxCount() const { return mMaxCount; }
    // Not implemented; logs.
    void cleanCache(const char* path);

    const QString& tableName() const { return mTableName; }
    const QString& dbPath() const { return mDbPath; }
    // This thread's connection to the file.
    QSqlDatabase database() const;

protected:
    // False when the file is not an SQLite database.
    static bool isDatabaseFile(QSqlDatabase& db);

    std::atomic<bool> mInitialised{false};
    QString mTableName;
    QString mDbPath;
    int mMaxCount = 1000000;
    bool mValidName = false;
};

// The metadata cache: tblMetadata in "/root/zelk/MetadataCache.db".
class CMetadataCacheMgr : public CMetadataDb {
public:
    CMetadataCacheMgr();
    CMetadataCacheMgr(const QString& path, const QString& table) : CMetadataDb(path, table) {}
    ~CMetadataCacheMgr() override;
};

// The file names of the media library under the board root.
QString BoardFile(const char* absolutePath);
