// The media library manager: owner of the metadata cache, the recent list
// and the favourites, and the directory listing of the storage browser.
#pragma once

#include "MediaItem.h"
#include "MetadataDb.h"

#include <string>
#include <unordered_map>
#include <vector>

struct tagloom_tags;

class CMediaLibraryMgr {
public:
    // The one manager, made on the first call (which also prepares the tag
    // library). The GUI thread makes the first call at start-up.
    static CMediaLibraryMgr* getInstance();
    // Deletes the manager and its tables; the next getInstance makes a new one.
    static void release();

    // Creates the table objects not made yet and opens them: the cache
    // (tblMetadata in "/root/zelk/MetadataCache.db"), the recent list and the
    // favourites (tblRecentList, tblCollectList in "/root/zelk/RecentList.db",
    // 1000 rows each). 0, -1 when creating a table failed. GUI thread.
    [[nodiscard]] int openDatabases();
    CMetadataCacheMgr* metadataCache() const { return mCache; }
    CMetadataDb* recentList() const { return mRecent; }
    CMetadataDb* collectList() const { return mCollect; }

    // Deletes every row of the recent list, the favourites and the cache.
    void cleanCaches();
    // Deletes "/root/zelk/MetadataDb.db" and "/root/zelk/RecentList.db" with
    // their journals (the cache file stays); the program ends afterwards.
    void removeDatabases();
    // Makes the item the newest row of the recent list (trimming it first);
    // 0, -1 without the table or when the insert fails.
    [[nodiscard]] int addToRecent(CMediaItemExt* item);
    // Adds the item to the favourites; -1 when it is one already, without the
    // table, or when the insert fails.
    [[nodiscard]] int addToCollect(CMediaItemExt* item);
    int removeFromRecent(CMediaItemExt* item);
    int removeFromCollect(CMediaItemExt* item);
    void updateAudioFormatAll(CMediaItemExt* item);
    void convertMediaItem();

    // The asynchronous listing is never started: listing is synchronous.
    int isListThreadRunning() const { return 0; }
    int stopListThread() { return 0; }

    // --- listing (GUI thread; blocks while tags are read) ---
    // Appends the entries of a directory: folders, music files, CUE tracks,
    // disc-image tracks and ".cdda" tracks, in the scan order. Returns 0, also
    // for an unreadable directory (nothing is appended then).
    int listExt(const char* directory, CMediaItemList* list);
    // A new list filled by listExt; the caller deletes it.
    CMediaItemList* listDirectory(const char* directory);
    // Fills one item for a directory entry; 0 = list it, -1 = drop it.
    int makeEntry(const char* path, bool atRoot, CMediaItemExt* item);
    // The item of a music file, from the cache or read and cached.
    int readFileMetadata(const char* path, CMediaItemExt* item);
    // The tags of a file, or null; release with freeTags.
    static tagloom_tags* readTags(const char* path);
    static void freeTags(tagloom_tags* tags);
    static void fillFromTags(const tagloom_tags* tags, CMediaItemExt* item);
    static std::string storageClass(const char* path, bool atRoot);
    // Appends the tracks of a CUE sheet whose audio exists inside the sheet's
    // storage root.
    void readCueTracks(const char* cuePath, CMediaItemList* list);
    // Appends the tracks of a disc image.
    static void readIsoTracks(const char* isoPath, CMediaItemList* list);
    // The entries of a directory (no hidden names) in listing order: CUE
    // sheets first (reverse sorted order), then the rest (numbers by value,
    // then names). -1 when it cannot be read.
    static int scanDirectory(const char* directory, std::vector<std::string>* paths);

private:
    CMediaLibraryMgr() = default;
    ~CMediaLibraryMgr();
    CMediaLibraryMgr(const CMediaLibraryMgr&) = delete;
    CMediaLibraryMgr& operator=(const CMediaLibraryMgr&) = delete;

    CMetadataCacheMgr* mCache = nullptr;
    CMetadataDb* mRecent = nullptr;
    CMetadataDb* mCollect = nullptr;
    int mListing = 0;
    // Items of the listing in progress waiting to be written to the cache.
    std::vector<CMediaItemExt> mPendingCache;
    void flushPendingCache();
    // The cached rows of the music files of the listing in progress, read
    // in a few statements before it starts; mPrefetchDone says whether a
    // key missing from it is known not to be cached.
    std::unordered_map<std::string, CMediaItemExt> mPrefetched;
    bool mPrefetchDone = false;
    void prefetchCache(const std::vector<std::string>& paths);
};

// ".cdda" track files of an audio CD: the listing's reader (title, artist,
// album, start and end in ms) and the now-playing screen's (title, start,
// end). 0 when a line was recognised, -1 otherwise.
int readCddaFile(const char* path, std::string* title, std::string* artist, std::string* album,
                 int* startMs, int* endMs);
int readAudioCDTrackInfo(const char* path, std::string* title, int* startMs, int* endMs);
