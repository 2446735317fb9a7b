/*
 * Owns the metadata cache, the recent list and the favourites, and is reached through one instance
 * made on first use. openDatabases creates the tables; until then their pointers are null and the
 * add and remove calls return -1. The add and remove calls take their key from getId(), which
 * fills in a missing identifier on the caller's item. release() deletes the instance with its
 * tables, and the next getInstance() starts again without them.
 */
#include "MediaLibraryMgr.h"

#include "SqlConnection.h"
#include "tagloom.h"

#include <QDebug>
#include <QFile>

namespace {
CMediaLibraryMgr* gInstance = nullptr;
}

CMediaLibraryMgr* CMediaLibraryMgr::getInstance()
{
    if (!gInstance) {
        gInstance = new CMediaLibraryMgr();
        (void)ffmpeg_initialzie();
    }
    return gInstance;
}

void CMediaLibraryMgr::release()
{
    delete gInstance;
    gInstance = nullptr;
}

CMediaLibraryMgr::~CMediaLibraryMgr()
{
    // The caller stops the listing thread first; a thread still running here
    // would outlive the tables it reads.
    if (mThreadRunning || mListThread.joinable()) (void)stopListThread();
    delete mCache;
    delete mRecent;
    delete mCollect;
}

int CMediaLibraryMgr::openDatabases()
{
    int rc = 0;
    // A table that already exists is left as it is. A failed init sets the result to -1 but does
    // not stop the remaining tables from being opened.
    if (!mCache) {
        mCache = new CMetadataCacheMgr();
        if (mCache->init() != 0) rc = -1;
    }
    const QString recentPath = BoardFile("/root/zelk/RecentList.db");
    if (!mRecent) {
        mRecent = new CMetadataDb(recentPath, QStringLiteral("tblRecentList"));
        mRecent->setMaxCount(1000);
        if (mRecent->init() != 0) rc = -1;
    }
    if (!mCollect) {
        // The favourites share the recent list's database file and differ only in the table name.
        mCollect = new CMetadataDb(recentPath, QStringLiteral("tblCollectList"));
        mCollect->setMaxCount(1000);
        if (mCollect->init() != 0) rc = -1;
    }
    return rc;
}

void CMediaLibraryMgr::cleanCaches()
{
    if (mRecent) mRecent->deleteAll();
    if (mCollect) mCollect->deleteAll();
    if (mCache) mCache->deleteAll();
}

void CMediaLibraryMgr::removeDatabases()
{
    for (const char* file : {"/root/zelk/MetadataDb.db", "/root/zelk/RecentList.db"}) {
        const QString path = BoardFile(file);
        // Connections to the file are dropped before it is deleted, so that none goes on using the
        // removed file.
        DropMediaDbConnections(path);
        // SQLite keeps its rollback journal, write-ahead log and shared memory in files next to
        // the database. Left behind, they could be applied to a new database of the same name.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            const QString name = path + QLatin1String(suffix);
            if (QFile::exists(name) && !QFile::remove(name))
                qWarning() << "cannot remove" << name;
        }
    }
}

int CMediaLibraryMgr::addToRecent(CMediaItemExt* item)
{
    if (!item) return -1;
    const std::string key = item->getId();
    if (!mRecent) return -1;
    // One transaction: the old row goes only when the new one is written.
    ScopedTransaction transaction(mRecent->database());
    // Removing the old row first leaves one row per key, and a piece played again is written anew
    // as the latest.
    if (mRecent->isExist(key)) mRecent->remove(key);
    mRecent->autoCleanCache();
    // This return skips the commit, so the removal above is not made permanent.
    if (mRecent->writeMediaItem(item) != 0) return -1;
    return transaction.commit() ? 0 : -1;
}

int CMediaLibraryMgr::addToCollect(CMediaItemExt* item)
{
    if (!item) return -1;
    const std::string key = item->getId();
    // Unlike the recent list, a piece already present is refused and its row keeps its place.
    if (!mCollect || mCollect->isExist(key)) return -1;
    return mCollect->writeMediaItem(item);
}

int CMediaLibraryMgr::removeFromRecent(CMediaItemExt* item)
{
    return item && mRecent ? mRecent->remove(item->getId()) : -1;
}

int CMediaLibraryMgr::removeFromCollect(CMediaItemExt* item)
{
    return item && mCollect ? mCollect->remove(item->getId()) : -1;
}

void CMediaLibraryMgr::updateAudioFormatAll(CMediaItemExt* item)
{
    // The cast gives the braced list a single element type, which the loop needs to deduce it.
    // Tables not yet opened are null and skipped.
    for (CMetadataDb* table : {static_cast<CMetadataDb*>(mCache), mRecent, mCollect})
        if (table) table->updateAudioFormat(item);
}

void CMediaLibraryMgr::convertMediaItem()
{
    qDebug() << "not implemetation CMediaLibraryMgr::convertMediaItem";
}
