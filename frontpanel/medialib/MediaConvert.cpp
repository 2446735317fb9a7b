/*
 * Copies fields between a screen entry and a media item, changing text encoding and time units on
 * the way. The item class decides the CUE and disc-image flags in both directions; the flags of
 * the source are not read. Times are whole seconds in an entry and milliseconds in an item, so a
 * trip through an entry drops fractions of a second.
 */
#include "MediaConvert.h"

void toMediaItem(const ListData* entry, CMediaItemExt* item)
{
    if (!entry || !item) return;
    item->isContainer = entry->isContainer != 0;
    item->Name = stdText(entry->title);
    item->Artist = stdText(entry->artist);
    item->Url = stdText(entry->url);
    item->Album = stdText(entry->album);
    item->SampleRate = entry->sampleRate;
    item->startTime = entry->start * 1000;
    // Both 0 and -1 mean the end of the file here; an end of 90 becomes 90000.
    item->endTime = entry->end <= 0 ? -1 : entry->end * 1000;
    item->isCueTrack = entry->itemClass == QLatin1String(itemclass::kCueTrack) ? 1 : 0;
    item->isIsoTrack = entry->itemClass == QLatin1String(itemclass::kIsoDvda) ||
                               entry->itemClass == QLatin1String(itemclass::kIsoSacd)
                           ? 1
                           : 0;
    // The entry's child count is not carried over.
    item->childCount = 0;
    item->bitsPerSample = entry->bitsPerSample;
    item->duration = entry->duration;
    const std::string id = stdText(entry->id);
    item->ObjectId = id;
    // setId ignores an empty text. An entry without an id thus leaves Id empty in a fresh item,
    // and getId() can later make it from the URL.
    item->setId(id.c_str());
    item->trackNo = entry->trackNo;
    item->Class = stdText(entry->itemClass);
    item->Channels = entry->channels;
    item->AlbumArtUrl = stdText(entry->albumArtUrl);
}

void toListData(const CMediaItemExt* item, ListData* entry)
{
    if (!item || !entry) return;
    entry->isContainer = item->isContainer ? 1 : 0;
    const size_t slash = item->Url.rfind('/');
    // "/mnt/a/b.flac" gives "b.flac"; a URL without a slash is used whole, and one that ends in a
    // slash gives an empty name.
    const std::string last = slash == std::string::npos ? item->Url : item->Url.substr(slash + 1);
    entry->title = qText(item->Name.empty() ? last : item->Name);
    entry->fileName = qText(last);
    entry->artist = qText(item->Artist);
    entry->url = qText(item->Url);
    entry->album = qText(item->Album);
    entry->sampleRate = item->SampleRate;
    // Integer division cuts off the rest: 2500 ms becomes 2 s, which toMediaItem turns back into
    // 2000 ms.
    entry->start = item->startTime / 1000;
    entry->end = item->endTime <= 0 ? -1 : item->endTime / 1000;
    entry->childCount = static_cast<int>(item->childCount);
    entry->spare = 0;
    entry->bitsPerSample = item->bitsPerSample;
    entry->duration = item->duration;
    entry->id = qText(item->ObjectId);
    entry->trackNo = item->trackNo;
    entry->itemClass = qText(item->Class);
    entry->channels = item->Channels;
    entry->albumArtUrl = qText(item->AlbumArtUrl);
    entry->isCueTrack = 0;
    entry->isIsoTrack = 0;
    if (item->Class == itemclass::kCueTrack) entry->isCueTrack = 1;
    else if (item->Class == itemclass::kIsoDvda || item->Class == itemclass::kIsoSacd)
        entry->isIsoTrack = 1;
}
