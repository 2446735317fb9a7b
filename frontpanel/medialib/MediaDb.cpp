/*
 * Serves the screens by calling the media library manager and converting between its items and
 * ListData. listDir and loadMostPlayed leave their results in the globals below, while
 * getCollectList and getMetadataByUrl return new objects. The manager's table pointers are null
 * until its databases are opened, so the methods that use a table test for that first. The globals
 * have no lock, so they belong to one thread.
 */
#include "MediaDb.h"

#include "MediaConvert.h"
#include "MediaLibraryMgr.h"

#include <QDebug>

#include <memory>

DB* gMediaDb = nullptr;
// listDir clears and refills this in place, so references to its elements do not survive the next
// listing.
QList<ListData> currentListing;
MostPlayedEntry mostPlayedList[kMostPlayedSize];

DB::DB(QObject* parent) : QObject(parent) {}
DB::~DB() = default;

void DB::listDir(const QString& path)
{
    currentListing.clear();
    const std::string dir = stdText(path);
    qDebug() << "list dir :" << path;
    // The list owns its items and is freed on return; the entries hold their own copies.
    std::unique_ptr<CMediaItemList> list(CMediaLibraryMgr::getInstance()->listDirectory(dir.c_str()));
    currentListing.reserve(static_cast<int>(list->size()));
    for (size_t i = 0; i < list->size(); ++i) {
        const CMediaItemExt* item = list->ext(i);
        // ext() gives null for an empty slot and for an item that is not a CMediaItemExt; such
        // slots are skipped.
        if (!item) continue;
        ListData entry;
        toListData(item, &entry);
        currentListing.append(entry);
    }
}

int DB::loadMostPlayed()
{
    CMetadataDb* recent = CMediaLibraryMgr::getInstance()->recentList();
    if (!recent) return 0;
    CMediaItemList list;
    recent->readAll(&list, 1);
    int n = 0;
    for (size_t i = 0; i < list.size() && n < kMostPlayedSize; ++i) {
        const CMediaItemExt* item = list.ext(i);
        if (!item) continue;
        // Written straight into the shared table. n moves on only for converted items, so a
        // skipped one leaves no gap and the first n elements are the valid ones.
        toListData(item, &mostPlayedList[n].data);
        ++n;
    }
    return n;
}

void DB::addToRecent(ListData* entry)
{
    if (!entry) return;
    CMediaItemExt item;
    // The manager gets a temporary item, so an identifier made while storing does not reach the
    // caller's entry.
    toMediaItem(entry, &item);
    if (CMediaLibraryMgr::getInstance()->addToRecent(&item) != 0)
        qDebug() << "add to recent list fails:" << entry->url;
}

QList<ListData>* DB::getCollectList()
{
    CMetadataDb* collect = CMediaLibraryMgr::getInstance()->collectList();
    if (!collect) return nullptr;
    CMediaItemList list;
    // An empty table and a failed read both give null, so callers must test the result before
    // using it.
    if (collect->readAll(&list, 0) <= 0) return nullptr;
    auto* out = new QList<ListData>();
    for (size_t i = 0; i < list.size(); ++i) {
        const CMediaItemExt* item = list.ext(i);
        if (!item) continue;
        ListData entry;
        toListData(item, &entry);
        out->append(entry);
    }
    return out;
}

void DB::addFileToCollect(const QString&) {}
bool DB::isFileCollect(const QString&) { return false; }
void DB::removeFileCollect(const QString&) {}

bool DB::isSongCollectExt(ListData* entry)
{
    CMetadataDb* collect = CMediaLibraryMgr::getInstance()->collectList();
    // Compares the entry's id as it stands; none is made from the URL here, so an entry with an
    // empty id is looked up under the empty text.
    return entry && collect && collect->isExist(stdText(entry->id)) == 1;
}

int DB::addFileToCollectExt(ListData* entry)
{
    CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
    if (!entry || !mgr->metadataCache()) return -1;
    CMediaItemExt item;
    toMediaItem(entry, &item);
    return mgr->addToCollect(&item);
}

int DB::removecollectExt(ListData* entry)
{
    CMetadataDb* collect = CMediaLibraryMgr::getInstance()->collectList();
    // The outcome of the removal is dropped: the result is 1 even when nothing was removed.
    if (entry && collect) (void)collect->remove(stdText(entry->id));
    return 1;
}

void DB::saveMetadata(const QList<ListData>& entries, int index)
{
    // Checked first because QList::at must not be given an index out of range.
    if (index < 0 || index >= entries.size()) return;
    qDebug() << "savemetadata  22222222222222222222" << entries.at(index).start
             << entries.at(index).end;
}

SongRecord* DB::getMetadataByUrl(const QString& url)
{
    CMetadataCacheMgr* cache = CMediaLibraryMgr::getInstance()->metadataCache();
    if (!cache) return nullptr;
    CMediaItemExt item;
    // Passing false leaves out the track suffix, so a record stored under a track's own key is not
    // found by its file's URL.
    if (cache->readMediaItem(MediaItemId(stdText(url), false, 0), &item) != 0) return nullptr;
    auto* r = new SongRecord();
    r->id = qText(item.ObjectId);
    r->title = qText(item.Name);
    r->artist = qText(item.Artist);
    r->album = qText(item.Album);
    r->length = static_cast<int>(item.Length);
    r->duration = item.duration;
    // The product is formed in 64 bits before the division, as high rates with many channels can
    // exceed an int. 44100 Hz, 16 bits and 2 channels give 1411200 / 1000 = 1411.
    r->bitRate = static_cast<int>(static_cast<int64_t>(item.SampleRate) * item.bitsPerSample *
                                  item.Channels / 1000);
    r->bitsPerSample = item.bitsPerSample;
    r->sampleRate = item.SampleRate;
    // Start and end stay in milliseconds here, unlike the seconds of ListData.
    r->start = item.startTime;
    r->end = item.endTime;
    r->isContainer = item.isContainer ? 1 : 0;
    r->url = qText(item.Url);
    // Taken from the class and not from the item's isCueTrack; the track number below depends on
    // it.
    r->isCueTrack = item.Class == itemclass::kCueTrack ? 1 : 0;
    r->trackNo = r->isCueTrack ? item.trackNo : 0;
    return r;
}

void DB::openLocalMusicDb(const QString&) {}
void DB::closeLocalMusicDb() {}
void DB::sync() {}
void DB::refresh() {}
void DB::removeStorage(const QString&) {}
void DB::clearAll() {}
void DB::collectCdTrack(const QString&) {}
