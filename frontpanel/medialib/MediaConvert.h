// Conversions between the screens' ListData and the media library's items.
#pragma once

#include "ListData.h"
#include "MediaItem.h"

// Fills a freshly constructed item from an entry (start and end seconds to
// milliseconds; the flags from itemClass; id becomes Id and ObjectId).
void toMediaItem(const ListData* entry, CMediaItemExt* item);
// Fills an entry from an item (milliseconds to seconds; the title falls back
// to the URL's last component).
void toListData(const CMediaItemExt* item, ListData* entry);

// Text conversions of the media library: UTF-8 both ways.
inline QString qText(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}
inline std::string stdText(const QString& s) { return s.toUtf8().toStdString(); }
