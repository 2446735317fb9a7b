/*
 * Keeps the favourites as entries of an M3U parser object that is loaded once in the constructor
 * and written back as a whole after a change. An entry's uri is the path or address plus an
 * optional "?start=MS", which splitEntry takes apart again for listing and matching. Records from
 * getMetadataByUrl supply titles and times where there are any. isFileCollect and
 * removeFileCollect both rest on findPath, so they agree on what counts as the same favourite.
 */
#include "ZelkDB.h"

#include "Common.h"
#include "M3uFileParser.h"
#include "MediaConvert.h"
#include "StoragePaths.h"

#include <QDebug>

#include <cstdio>
#include <unistd.h>

namespace {

// "FILE?start=MS" split into FILE and MS (0 without a start). Only the last
// "?start=" is ours: an address's own query ("http://host/a?id=1") stays.
void splitEntry(const std::string& text, std::string* file, int* startMs)
{
    static const std::string kStart = "?start=";
    // "/m/a.flac?start=185500" gives "/m/a.flac" and 185500; without the mark, substr(0, npos)
    // keeps the whole text.
    const size_t at = text.rfind(kStart);
    *file = text.substr(0, at);
    *startMs = 0;
    if (at == std::string::npos) return;
    int value = 0;
    if (std::sscanf(text.c_str() + at + kStart.size(), "%d", &value) == 1 && value > 0) *startMs = value;
}

}  // namespace

ZelkDB::ZelkDB(QObject* parent)
    : DB(parent), mFavourites(new CM3uFileParser(M3uFlavor::FrontPanel)),
      mFile(BoardPath(kFavouritesPath))
{
    // An entry is a path or an address as it was added; resolving it against
    // the file's own folder would change a relative one, so the base is "/".
    if (mFavourites->LoadFromFile(mFile.c_str(), "/") == 0) return;
    if (::access(mFile.c_str(), F_OK) == 0) {
        // There but unreadable: writing our (empty) list would lose it.
        mReadOnly = true;
        qWarning("favourites file cannot be read; it is left as it is");
    } else {
        qDebug("no favourites file yet");
    }
}

// Every change is saved when it is made.
ZelkDB::~ZelkDB() = default;

int ZelkDB::save() const
{
    // The list in memory may have changed by now; with this flag set the change lives only as long
    // as the object.
    if (mReadOnly) return -1;
    return mFavourites->SaveToFile(mFile.c_str());
}

int ZelkDB::count() const
{
    return mFavourites->Count();
}

QList<ListData>* ZelkDB::getCollectList()
{
    if (mFavourites->Count() == 0) return nullptr;
    // The list is allocated anew on each call and no pointer to it is kept, so the caller has to
    // delete it.
    auto* out = new QList<ListData>();
    for (int i = 0; i < mFavourites->Count(); ++i) {
        const M3uEntry* m3u = mFavourites->At(i);
        std::string file;
        int startMs = 0;
        splitEntry(m3u->uri, &file, &startMs);
        ListData entry;
        std::unique_ptr<SongRecord> record(getMetadataByUrl(qText(file)));
        if (record) {
            entry.id = record->id;
            entry.title = record->title;
            entry.artist = record->artist;
            entry.album = record->album;
            entry.url = record->url;
            entry.duration = record->duration;
            entry.sampleRate = record->sampleRate;
            entry.bitsPerSample = record->bitsPerSample;
            // Milliseconds to whole seconds, as for the start below; -1 stands for no end.
            entry.end = record->end > 0 ? record->end / 1000 : -1;
        } else {
            entry.title = qText(m3u->title);
            entry.artist = qText(m3u->artist);
            entry.url = qText(file);
            entry.duration = m3u->duration > 0 ? m3u->duration : 0;
            entry.end = -1;
        }
        entry.fileName = qText(storage::LastComponent(file));
        // The start comes from the entry, not from the record: 185500 becomes 185.
        entry.start = startMs / 1000;
        out->append(entry);
    }
    return out;
}

int ZelkDB::addPath(const QString& path)
{
    const std::string text = stdText(path);
    std::unique_ptr<SongRecord> record(getMetadataByUrl(path));
    std::unique_ptr<M3uEntry> entry;
    if (record) {
        std::string uri = stdText(record->url.isEmpty() ? path : record->url);
        // An end alone is enough for the suffix: a track with start 0 and an end of 200000 is
        // stored with "?start=0".
        if (record->start > 0 || record->end > 0) uri += "?start=" + std::to_string(record->start);
        entry.reset(new M3uEntry());
        entry->uri = uri;
        entry->title = stdText(record->title);
        entry->artist = stdText(record->artist);
        entry->duration = record->duration;
    } else if (text.find(':') != std::string::npos) {
        entry.reset(new M3uEntry());
        entry->uri = text;
        entry->title = storage::LastComponent(text);
        entry->duration = 0;
    } else {
        qDebug() << "not added to the favourites, no record of" << path;
        return -1;
    }
    // The parser takes the entry over only on success, so release() waits until then; on failure
    // the unique_ptr frees it.
    if (mFavourites->AddEntry(entry.get()) != 0) return -1;
    entry.release();
    // When saving fails the entry is still in the list, and a later save that works writes it too.
    return save() == 0 ? 0 : -1;
}

void ZelkDB::addFileToCollect(const QString& path)
{
    (void)addPath(path);
}

int ZelkDB::findPath(const QString& path) const
{
    const std::string text = stdText(path);
    const size_t colon = text.size() > 1 ? text.find(':', 1) : std::string::npos;
    for (int i = 0; i < mFavourites->Count(); ++i) {
        const M3uEntry* m3u = mFavourites->At(i);
        if (colon == std::string::npos) {
            std::string file;
            int startMs = 0;
            splitEntry(m3u->uri, &file, &startMs);
            // The start is left out of the comparison, so a plain path finds the first of several
            // entries that share the file.
            if (file == text) return i;
            continue;
        }
        const std::string filePart = text.substr(0, colon);
        const std::string namePart = text.substr(colon + 1);
        if (m3u->uri.find(filePart) == std::string::npos) continue;
        if (namePart.empty() || m3u->uri.find(namePart) != std::string::npos ||
            m3u->title.find(namePart) != std::string::npos)
            return i;
    }
    return -1;
}

bool ZelkDB::isFileCollect(const QString& path)
{
    return findPath(path) >= 0;
}

void ZelkDB::removeFileCollect(const QString& path)
{
    const int index = findPath(path);
    if (index < 0) return;
    (void)mFavourites->RemoveAt(index);
    if (save() != 0) qWarning("favourites file not saved");
}

// The entry is not looked at in this method or the two after it, so null will do.
bool ZelkDB::isSongCollectExt(ListData*)
{
    qDebug("ZelkDB::isSongCollectExt");
    return false;
}

int ZelkDB::addFileToCollectExt(ListData*)
{
    qDebug("ZelkDB::addFileToCollectExt");
    return 0;
}

int ZelkDB::removecollectExt(ListData*)
{
    qDebug("ZelkDB::removecollectExt");
    return 0;
}
