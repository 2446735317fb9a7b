// Directory listing of the media library manager: the scan order, one item
// per entry, tags through the cache, CUE and disc-image tracks.
#include "MediaLibraryMgr.h"

#include "SqlConnection.h"
#include "StoragePaths.h"
#include "isotrack.h"
#include "tagloom.h"

#include <QDebug>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_set>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace {

// Cache rows of a listing are written in batches, each in one transaction
// (each commit waits for the disk); a listing cut short loses at most one
// batch, whose tags are read again the next time.
constexpr size_t kCacheBatch = 2048;

// Names order: those before the digits (blanks, punctuation), then names
// with a leading number by its value, then the rest; each group by the
// locale's collation and, between equal collation, byte order.
int nameGroup(const std::string& name)
{
    // The cast matters: isdigit takes an unsigned char value, and a UTF-8 byte above 127 would be
    // negative in a signed char. Such a byte lands in group 2, behind the digits. Callers pass
    // names that are not empty.
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isdigit(c)) return 1;
    return c < '0' ? 0 : 2;
}

// Strict ordering for std::sort. "2 b" comes before "10 a" because the leading numbers are
// compared by value; "02 a" and "2 a" tie there and fall through to the collation.
bool nameLess(const std::string& a, const std::string& b)
{
    int ga = nameGroup(a), gb = nameGroup(b);
    if (ga != gb) return ga < gb;
    if (ga == 1) {
        long na = std::atol(a.c_str()), nb = std::atol(b.c_str());
        if (na != nb) return na < nb;
    }
    int c = strcoll(a.c_str(), b.c_str());
    if (c != 0) return c < 0;
    // Two different names can collate as equal; the byte comparison still gives them one fixed
    // order, so repeated listings agree.
    return a < b;
}

// Lets unique_ptr close the directory on every return path. unique_ptr skips the deleter for null,
// so a failed opendir never reaches closedir.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

// Sorts the bare names first and splits them afterwards, so both groups inherit one order. With
// "10 x", "2 y", "a.cue" and "b.cue" the result is b.cue, a.cue, 2 y, 10 x. The paths go in front
// of whatever the vector already holds.
int CMediaLibraryMgr::scanDirectory(const char* directory, std::vector<std::string>* paths)
{
    if (!directory || !paths) return -1;
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory));
    if (!dir) {
        qDebug() << "cannot read directory" << directory << strerror(errno);
        return -1;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir.get())) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end(), nameLess);
    std::vector<std::string> cues, rest;
    std::string base = directory;
    if (base.empty() || base.back() != '/') base += '/';
    for (const std::string& name : names) {
        std::string full = base + name;
        if (is_cuelist(full.c_str())) cues.push_back(std::move(full));
        else rest.push_back(std::move(full));
    }
    // The rest goes in first and the sheets are then put before it. listWith depends on this: a
    // sheet has to be read before its audio file is reached, or that file would be listed as well
    // as its tracks.
    paths->insert(paths->begin(), rest.begin(), rest.end());
    paths->insert(paths->begin(), cues.rbegin(), cues.rend());
    return 0;
}

int CMediaLibraryMgr::listExt(const char* directory, CMediaItemList* list)
{
    return listWith(directory, list, nullptr);
}

// Does no sorting, so it saves the collation work on a large directory. Only the split into sheets
// and other entries is kept, since listWith needs the sheets first here too.
int CMediaLibraryMgr::collectEntries(const char* directory, std::vector<std::string>* paths)
{
    if (!directory || !paths) return -1;
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory));
    if (!dir) {
        printf("dir_order: can't open %s\n %s", directory, strerror(errno));
        return -1;
    }
    std::string base = directory;
    if (base.empty() || base.back() != '/') base += '/';
    std::vector<std::string> cues, rest;
    while (struct dirent* e = readdir(dir.get())) {
        if (e->d_name[0] == '.') continue;
        // Measured in bytes, not characters, and on the bare name without the directory. The entry
        // is skipped and the scan goes on.
        if (std::strlen(e->d_name) > kMaxEntryName) {
            printf("dir_order: name %s %s too long\n", directory, e->d_name);
            continue;
        }
        std::string full = base + e->d_name;
        if (is_cuelist(full.c_str())) cues.push_back(std::move(full));
        else rest.push_back(std::move(full));
    }
    paths->insert(paths->begin(), rest.begin(), rest.end());
    paths->insert(paths->begin(), cues.rbegin(), cues.rend());
    return 0;
}

bool CMediaLibraryMgr::isEmptyDirectory(const char* directory)
{
    if (!directory) return true;
    std::unique_ptr<DIR, DirCloser> dir(opendir(directory));
    if (!dir) return true;
    // Stops at the first visible name, so a full directory costs no more than a small one. A
    // subfolder counts as content even if it is empty itself.
    while (struct dirent* e = readdir(dir.get()))
        if (e->d_name[0] != '.') return false;
    return true;
}

int CMediaLibraryMgr::listUnsorted(const char* directory, CMediaItemList* list)
{
    // Trimming comes before the listing, so the rows this listing adds are first counted at the
    // next trim.
    if (mCache) mCache->autoCleanCache();
    return listWith(directory, list, nullptr, true);
}

// The common body of the sorted, unsorted and threaded listings. It scans the directory, loads the
// cached rows in bulk, makes the items entry by entry and writes the newly read tags at the end. A
// hook makes it the thread's listing, which can be stopped between items; without one it runs to
// the end.
int CMediaLibraryMgr::listWith(const char* directory, CMediaItemList* list, ItemHook hook, bool unsorted)
{
    if (!directory || !list) return 0;
    std::lock_guard<std::mutex> lock(mListMutex);
    // The thread's listing, cancelled while a screen's listing held it up.
    if (hook && mCancelList) return 0;
    // While this is set, readFileMetadata queues new rows for a batch in place of writing each one
    // at once.
    mListing = 1;
    std::string dir = storage::Resolve(directory);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::vector<std::string> paths;
    if (unsorted) {
        (void)collectEntries(dir.c_str(), &paths);
        for (const std::string& path : paths) printf("file name:%s\r\n", path.c_str());
    } else {
        (void)scanDirectory(dir.c_str(), &paths);
    }
    // Compared after the trailing slashes are gone, so a root given as "root/" still matches. At
    // the root the folders are devices, and storageClass and the link check in makeEntry treat
    // them differently.
    const bool atRoot = dir == storage::StorageRoot();

    // Urls already in the list, including items the caller had there before. Plain entries found
    // here are skipped, which is how the audio file behind a CUE sheet stays out of the listing.
    std::unordered_set<std::string> listed;
    for (const CMediaItem* item : *list)
        if (item) listed.insert(item->Url);
    // Records the Urls of the items appended from index `from` on. It has to run before the hook,
    // because the hook may release an item to the observer and leave nothing here to read.
    auto appendNew = [&](size_t from) {
        for (size_t i = from; i < list->size(); ++i)
            if ((*list)[i]) listed.insert((*list)[i]->Url);
    };

    // Needs the complete path list, so it sits between the scan and the loop. From here on a music
    // file normally costs a map lookup and no query of its own.
    prefetchCache(paths);
    for (const std::string& path : paths) {
        // One path can append no item, one item or many tracks; the index marks where this path's
        // items begin.
        const size_t before = list->size();
        if (is_cuelist(path.c_str())) {
            readCueTracks(path.c_str(), list);
        } else if (storage::HasExtension(path, ".iso")) {
            printf("read iso file track info\r");
            readIsoTracks(path.c_str(), list);
        } else if (listed.count(path)) {
            continue;  // the audio of a CUE sheet: listed as its tracks
        } else {
            auto item = std::make_unique<CMediaItemExt>();
            // The list takes the pointer only when the entry is to be listed. On -1 the unique_ptr
            // deletes the half-filled item.
            if (makeEntry(path.c_str(), atRoot, item.get()) == 0) list->push_back(item.release());
        }
        appendNew(before);
        bool goOn = true;
        // Each item is handed over as soon as its entry is done. The first false ends this loop
        // and then the outer one, so later entries are not opened.
        for (size_t i = before; hook && goOn && i < list->size(); ++i)
            goOn = (this->*hook)(list, i, dir);
        if (!goOn) break;
    }
    // Also reached after a stop, so tags read before the cancel are kept in the cache.
    flushPendingCache();
    mPrefetched.clear();
    // Must go back to false along with the emptied map; otherwise a later makeEntry call outside a
    // listing would take each file for uncached and never ask the database.
    mPrefetchDone = false;
    printf("listExt complete\r");
    mListing = 0;
    return 0;
}

CMediaItemList* CMediaLibraryMgr::listDirectory(const char* directory)
{
    // Never null: an unreadable directory gives an empty list.
    auto* list = new CMediaItemList();
    (void)listExt(directory, list);
    return list;
}

// Only folders directly under the storage root get a device class, by name and without regard to
// case: "audiocd" there is an audio CD, while the same name deeper down is an ordinary folder. Any
// other name at the root counts as a hard disk.
std::string CMediaLibraryMgr::storageClass(const char* path, bool atRoot)
{
    if (!atRoot) return itemclass::kFolder;
    const std::string name = storage::LastComponent(path);
    if (strcasecmp(name.c_str(), "AudioCD") == 0) return itemclass::kAudioCd;
    if (strcasecmp(name.c_str(), "DataCD") == 0) return itemclass::kDataCd;
    if (strcasecmp(name.c_str(), "network.Storage") == 0) return itemclass::kNetwork;
    return itemclass::kHdd;
}

int CMediaLibraryMgr::makeEntry(const char* path, bool atRoot, CMediaItemExt* item)
{
    if (!item) {
        qDebug() << "item is NULL";
        return -1;
    }
    if (!path) return -1;
    // Set before anything asks for the id, since the cache lookup needs the key of this very path.
    item->Url = path;
    // The entry itself first: only a link needs a second look at its target.
    struct stat st;
    if (lstat(path, &st) != 0) return -1;  // vanished
    if (S_ISLNK(st.st_mode)) {
        // Replaces the link's own data with the target's, so the directory test below sees what
        // the link points to.
        if (stat(path, &st) != 0) return -1;  // a dangling link
        // Below the device folders a link must not lead out of its device.
        if (!atRoot && !storage::ResolvesInside(path, storage::DeviceRootOf(path))) {
            qDebug() << "skip link leading outside its storage:" << path;
            return -1;
        }
    }
    if (S_ISDIR(st.st_mode)) {
        item->Name = storage::LastComponent(path);
        item->isContainer = true;
        item->Class = storageClass(path, atRoot);
        item->startTime = 0;
        item->endTime = 0;
        return 0;
    }
    if (is_audio(path)) {
        // The result is not needed: a music file is listed even when its tags cannot be read.
        readFileMetadata(path, item);
        return 0;
    }
    if (!storage::HasExtension(path, ".cdda")) return -1;
    item->getId();
    std::string title, artist, album;
    int start = 0, end = -1;
    // A track file without one recognised line is dropped. If lines were recognised but gave no
    // end, the -1 from above stays as the end time.
    if (readCddaFile(path, &title, &artist, &album, &start, &end) != 0) return -1;
    item->Name = title;
    item->Artist = artist;
    item->Album = album;
    item->startTime = start;
    item->endTime = end;
    return 0;
}

// Looks in three places: the rows loaded by prefetchCache, the cache table when that load did not
// succeed, and then the file itself. An item read from the file is queued or written for the next
// time. Unreadable tags still give 0 and an item with its basic fields, but no row, so the file is
// tried again at the next listing.
int CMediaLibraryMgr::readFileMetadata(const char* path, CMediaItemExt* item)
{
    const std::string key = item->getId();
    if (key.empty()) {
        qDebug() << "Media Item ObjectId is empty";
    } else if (mPrefetchDone) {
        // A miss here is final: the bulk load succeeded, so a second query for this key would find
        // nothing.
        auto hit = mPrefetched.find(key);
        if (hit != mPrefetched.end()) {
            *item = hit->second;
            qDebug() << "read media item from cache ok";
            return 0;
        }
    } else if (mCache && mCache->readMediaItem(key, item) == 0) {
        qDebug() << "read media item from cache ok";
        return 0;
    }
    tagloom_tags* tags = readTags(path);
    item->isCueTrack = 0;
    item->isIsoTrack = 0;
    item->isContainer = false;
    item->startTime = 0;
    item->Class = itemclass::kMusicFile;
    if (tags) {
        item->endTime = static_cast<int>(tags->duration);
        fillFromTags(tags, item);
        freeTags(tags);
        if (mListing) {
            // Queues a copy, because the item itself may be given to the observer and deleted
            // before the batch is written.
            mPendingCache.push_back(*item);
            if (mPendingCache.size() >= kCacheBatch) flushPendingCache();
        } else if (mCache && mCache->writeMediaItem(item) == 0) {
            qDebug() << "write media item to cache ok";
        } else {
            qDebug() << "write media item to cache fails,file: " << path;
        }
    }
    return 0;
}

// Loads the rows for all paths of a listing at once. The keys are built from the path alone and
// must equal what getId returns for a plain file, or each lookup in readFileMetadata would miss.
// If the read fails, mPrefetchDone stays false and the files are looked up one by one.
void CMediaLibraryMgr::prefetchCache(const std::vector<std::string>& paths)
{
    mPrefetched.clear();
    mPrefetchDone = false;
    if (!mCache) return;
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    // Every entry's key: the ones that are no music files find no row, and
    // each music file is not looked at once more here.
    for (const std::string& path : paths) keys.push_back(MediaItemId(path, false, 0));
    mPrefetchDone = mCache->readMediaItems(keys, &mPrefetched) >= 0;
}

// Writes the queued items in one transaction and empties the queue whatever the outcome. Items
// that could not be stored are only logged; their tags are read again later.
void CMediaLibraryMgr::flushPendingCache()
{
    if (mPendingCache.empty()) return;
    if (!mCache) {
        mPendingCache.clear();
        return;
    }
    ScopedTransaction transaction(mCache->database());
    std::vector<bool> failed;
    // A negative result can leave `failed` empty. Filling it with true marks the whole batch and
    // keeps the index in the loop below in range.
    if (mCache->writeMediaItems(&mPendingCache, &failed) < 0) failed.assign(mPendingCache.size(), true);
    for (size_t i = 0; i < mPendingCache.size(); ++i) {
        if (failed[i]) qDebug() << "write media item to cache fails,file: " << mPendingCache[i].Url.c_str();
    }
    if (!transaction.commit()) qDebug() << "write media items to cache fails";
    mPendingCache.clear();
}

tagloom_tags* CMediaLibraryMgr::readTags(const char* path)
{
    // Zeroed memory leaves null or 0 in each field the reader does not fill, and fillFromTags
    // tests for exactly that. The block belongs to calloc, so freeTags ends with free and not
    // delete.
    auto* tags = static_cast<tagloom_tags*>(std::calloc(1, sizeof(tagloom_tags)));
    if (!tags) return nullptr;
    unsigned char scratch[TAGLOOM_SCRATCH_SIZE];
    const char* name = std::strrchr(path, '/');
    // The dot is searched after the last slash only: "/a/b.c/song" has no extension, while
    // "/a/b.c/song.flac" passes "flac".
    const char* dot = std::strrchr(name ? name + 1 : path, '.');
    if (readtags(path, tags, scratch, std::getenv("LOCAL_LANG"), dot ? dot + 1 : nullptr) == 0)
        return tags;
    // Goes through freeTags so that anything the reader attached before failing is released with
    // the block.
    freeTags(tags);
    return nullptr;
}

void CMediaLibraryMgr::freeTags(tagloom_tags* tags)
{
    if (!tags) return;
    freetags(tags);
    std::free(tags);
}

// Missing tags leave the item's present value alone, so defaults survive. Only the duration is
// always overwritten, together with its text form, which keeps the two equal.
void CMediaLibraryMgr::fillFromTags(const tagloom_tags* tags, CMediaItemExt* item)
{
    if (tags->album) item->Album = tags->album;
    if (tags->title) item->Name = tags->title;
    else if (tags->fallback_title) item->Name = tags->fallback_title;
    if (tags->artist) item->Artist = tags->artist;
    if (tags->sample_rate) item->SampleRate = static_cast<int>(tags->sample_rate);
    if (tags->channels) item->Channels = static_cast<int>(tags->channels);
    item->duration = static_cast<int>(tags->duration);
    item->Duration = std::to_string(item->duration);
}

namespace {

struct DiscDeleter {
    void operator()(zelk_audiodisc* d) const { free_zelk_audiodisc(d); }
};
// Seconds as milliseconds, held to the int range.
int secondsToMs(int64_t seconds)
{
    // The product is formed in 64 bits before the clamp: 3000000 s would be 3000000000 ms and
    // becomes INT_MAX; a negative time becomes 0.
    return static_cast<int>(std::clamp<int64_t>(seconds * 1000, 0, INT_MAX));
}

struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

// Turns each track of a sheet into an item that points at the audio file with a start and an end
// time. A track whose audio is missing or lies outside the device is skipped while the others
// continue, so track numbers may have gaps: without track 2 the list shows 1 and 3.
void CMediaLibraryMgr::readCueTracks(const char* cuePath, CMediaItemList* list)
{
    const std::string cue = cuePath;
    // Keeps the trailing slash: "/m/x.cue" gives "/m/". Without any slash rfind gives npos, the
    // sum wraps to 0 and the directory is empty.
    const std::string dir = cue.substr(0, cue.rfind('/') + 1);
    zelk_audiodisc* raw = nullptr;
    int n = zelk_parse_cue_file(cuePath, &raw);
    // Owns the result before the count is checked, so the early return frees it too.
    std::unique_ptr<zelk_audiodisc, DiscDeleter> disc(raw);
    if (n <= 0 || !disc) return;
    printf("audio disc:\r\ntitle:%s\r\nartist:%s\r\nalbum name:%s\r\n", disc->title, disc->artist,
           disc->album);
    printf("duration:%f \r\n", disc->duration);
    printf("track count:%d\r\n", disc->track_count);
    qDebug() << "cue track count:" << disc->track_count;
    const std::string root = storage::DeviceRootOf(cue);
    for (int i = 0; i < disc->track_count; ++i) {
        const zelk_audiotrack& t = disc->tracks[i];
        std::string name = t.file;
        // Sheets may hold paths with backslashes; as plain characters they would be part of one
        // long file name here.
        std::replace(name.begin(), name.end(), '\\', '/');
        // FILE names the audio beside the sheet; it may not lead out of the
        // sheet's storage device.
        const std::string file = storage::Normalise(dir + name);
        struct stat st;
        if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            qDebug() << "music file not exists:" << file.c_str();
            continue;
        }
        // An absolute name is refused by itself, since joining it to the sheet's directory would
        // make it look local. The slash after the root keeps "/mnt/sda10/a" from matching
        // "/mnt/sda1". The text comparison cannot see links, hence the third test.
        if (name.empty() || name[0] == '/' ||
            file.compare(0, root.size() + 1, root + "/") != 0 ||
            !storage::ResolvesInside(file, root)) {
            qDebug() << "cue sheet points outside its storage:" << file.c_str();
            continue;
        }
        auto item = std::make_unique<CMediaItemExt>();
        item->Name = t.title;
        item->Artist = t.artist;
        item->Album = t.album;
        // The audio file, not the sheet. Tracks cut from one file share this Url, and listWith
        // uses it to leave that file out.
        item->Url = file;
        item->startTime = t.start;
        // Start 100 and length 50 end at 150; a track with no length gets -1 in place of an end.
        item->endTime = t.length >= 1 ? t.start + t.length : -1;
        item->duration = t.length;
        item->Class = itemclass::kCueTrack;
        // Fixed CD values; the audio file is not opened here to find its real format.
        item->Channels = 2;
        item->SampleRate = 44100;
        item->bitsPerSample = 16;
        item->isContainer = false;
        item->trackNo = i + 1;
        item->isCueTrack = 1;
        item->isIsoTrack = 0;
        item->getId();
        list->push_back(item.release());
    }
}

// Makes one item per track, each with the image itself as Url; the track number and times tell
// them apart.
void CMediaLibraryMgr::readIsoTracks(const char* isoPath, CMediaItemList* list)
{
    iso_track_info* raw = nullptr;
    int count = 0, type = -1;
    int n = getISOTrackInfoExt(isoPath, &raw, &count, &type);
    std::unique_ptr<iso_track_info, MallocDeleter> tracks(raw);
    if (n <= 0 || !tracks) return;
    // Uses the smaller of the two counts the reader reports, so the loop stays within both.
    if (count < n) n = count;
    for (int i = 0; i < n; ++i) {
        iso_track_info& t = tracks.get()[i];
        // Written into the track's own buffer, because `title` below points into it. The first
        // untitled track becomes "Track 01".
        if (!t.title[0]) std::snprintf(t.title, sizeof t.title, "Track %02d", i + 1);
        // Drops the prefix by moving the pointer six characters on: "2CH - Intro" becomes "Intro".
        const char* title = strncasecmp(t.title, "2CH - ", 6) == 0 ? t.title + 6 : t.title;
        auto item = std::make_unique<CMediaItemExt>();
        item->Name = title;
        item->Artist = t.artist;
        item->Album = t.album;
        item->startTime = secondsToMs(t.start);
        // Widened before adding, so start plus length cannot overflow an int. 200 s and 100 s give
        // 300000 ms.
        item->endTime = secondsToMs(static_cast<int64_t>(t.start) + t.length);
        item->isIsoTrack = 1;
        item->Url = isoPath;
        item->Channels = 2;
        item->bitsPerSample = 32;
        item->trackNo = i + 1;
        // `type` has two uses: 1 and -1 select a disc class with a set rate, and other values are
        // themselves the sample rate.
        if (type == 1) {
            item->SampleRate = 48000;
            item->Class = itemclass::kIsoDvda;
        } else if (type == -1) {
            item->SampleRate = 0;
            item->Class = itemclass::kDataDvd;
        } else {
            item->SampleRate = type;
            item->Class = itemclass::kIsoSacd;
        }
        item->getId();
        list->push_back(item.release());
    }
}
