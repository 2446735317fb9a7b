// The media library manager: owner of the metadata cache, the recent list
// and the favourites, and the directory listing of the storage browser.
#pragma once

#include "MediaItem.h"
#include "MetadataDb.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct tagloom_tags;

// Observer of the asynchronous listing; every call comes from the listing
// thread.
class IMediaListObserver {
public:
    virtual ~IMediaListObserver() = default;
    // One item of `directory`, right after it was made. Non-zero when the
    // observer takes the item over (it deletes it then); 0 leaves it to the
    // listing, which deletes it when the directory is done.
    virtual int onItemRead(CMediaItemExt* item, const std::string& directory) = 0;
    // The listing of `directory` ended (also when it was cancelled).
    virtual void onListComplete(const std::string& directory) = 0;
    // The thread stopped (stopListThread).
    virtual void onListThreadStopped() = 0;
};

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

    // --- asynchronous listing (the screens list synchronously) ---
    // Stores the observer; set it before startList (GUI thread).
    void setListener(IMediaListObserver* listener) { mListener = listener; }
    // Cancels the thread's listing in progress (not a screen's), queues the
    // directory and starts the listing thread when it does not run yet: 0,
    // -1 when the thread cannot be created. Any thread but the listing
    // thread; blocks (at most 30 s) until a cancelled listing has ended.
    [[nodiscard]] int startList(const std::string& directory);
    // Non-zero while the listing thread runs.
    int isListThreadRunning() const { return mThreadRunning ? 1 : 0; }
    // Waits up to timeoutMs until a cancel of the thread's listing is asked
    // for and not yet overtaken by the next directory; false on time-out.
    // Any thread.
    bool waitListCancelRequested(int timeoutMs);
    // Stops the thread (after the entry it is on), joins it and tells the
    // observer; directories still queued are dropped. 0. Not from the
    // listing thread.
    int stopListThread();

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
    // The entries of a directory (no hidden names) in the order the file
    // system gives them, CUE sheets in front; a name longer than
    // kMaxEntryName is left out. -1 when the directory cannot be read.
    static int collectEntries(const char* directory, std::vector<std::string>* paths);
    static constexpr size_t kMaxEntryName = 2048;
    // listExt over collectEntries' unsorted order, after trimming the cache.
    int listUnsorted(const char* directory, CMediaItemList* list);
    // True when the directory holds no entry whose name does not begin with
    // "." (also when it cannot be read: there is nothing to show).
    static bool isEmptyDirectory(const char* directory);

private:
    CMediaLibraryMgr() = default;
    ~CMediaLibraryMgr();
    CMediaLibraryMgr(const CMediaLibraryMgr&) = delete;
    CMediaLibraryMgr& operator=(const CMediaLibraryMgr&) = delete;

    CMetadataCacheMgr* mCache = nullptr;
    CMetadataDb* mRecent = nullptr;
    CMetadataDb* mCollect = nullptr;

    // Asynchronous listing. mQueueMutex guards mPendingDirs and
    // mThreadListing, and is held where mCancelList is set or cleared (the
    // listing reads it without); mListThread is touched only by startList
    // and stopListThread (callers' threads, never at once).
    IMediaListObserver* mListener = nullptr;
    std::mutex mQueueMutex;
    std::condition_variable mQueueChanged;      // a directory queued, or stop
    std::condition_variable mListStateChanged;  // mThreadListing or mCancelList changed
    std::deque<std::string> mPendingDirs;
    bool mThreadListing = false;  // the thread took a directory and lists it
    std::atomic<bool> mThreadRunning{false};
    std::atomic<bool> mCancelList{false};
    std::thread mListThread;
    void listThreadBody();
    void cancelListing();
    // Called by listExt for each item it appended, with the list and the
    // item's index; false stops the listing. Null for the screens' listings.
    using ItemHook = bool (CMediaLibraryMgr::*)(CMediaItemList*, size_t, const std::string&);
    bool handToListener(CMediaItemList* list, size_t index, const std::string& directory);
    int listWith(const char* directory, CMediaItemList* list, ItemHook hook, bool unsorted = false);

    // Held for a whole listing: the screens' and the thread's never overlap
    // (guards mListing, mPendingCache, mPrefetched, mPrefetchDone).
    std::mutex mListMutex;
    std::atomic<int> mListing{0};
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
