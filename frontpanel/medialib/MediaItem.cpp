/*
 * Makes the identifiers of media items and moves lists of items to and from M3U playlists. An
 * identifier is derived from the URL, and for tracks from the track number too, so the same piece
 * gets the same key each time. Lists own their items through raw pointers; unique_ptr holds an
 * item or playlist entry only until its new owner has it.
 */
#include "MediaItem.h"

// The shared playlist header names its constructor arguments after its fields.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "M3uFileParser.h"
#pragma GCC diagnostic pop
#include "Md5.h"

#include <cstdio>
#include <memory>

// The fields added by the derived classes, such as ObjectId and Class, are left alone.
void CMediaItemBase::clear()
{
    Name.clear();
    Artist.clear();
    AlbumArtUrl.clear();
    Album.clear();
    Url.clear();
}

std::string MediaItemId(const std::string& url, bool track, int trackNo)
{
    if (url.empty()) return kZeroId;
    std::string text = url;
    // Tracks of one file share its URL, so the number keeps their keys apart: track 3 of "/a.cue"
    // hashes "/a.cue-3".
    if (track) text += "-" + std::to_string(trackNo);
    return Md5Hex(text);
}

const std::string& CMediaItemExt::getId()
{
    // An identifier once made is kept even if Url or trackNo changes later. All zeros count as not
    // made, so an item that gains a URL afterwards still gets a real key.
    if (!Id.empty() && Id != kZeroId) return Id;
    Id = MediaItemId(Url, isCueTrack != 0 || isIsoTrack != 0, trackNo);
    ObjectId = Id;
    return Id;
}

void CMediaItemExt::setId(const char* text)
{
    if (!text || !*text) return;
    Id = text;
    ObjectId = Id;
}

void CMediaItemExt::reset()
{
    // Must be copied first, as the assignment overwrites Class with its default.
    std::string keptClass = Class;
    *this = CMediaItemExt();
    Class = keptClass;
}

void CMediaItemList::clear()
{
    // Slots emptied by release() hold null, which delete ignores.
    for (CMediaItem* item : mItems) delete item;
    mItems.clear();
}

namespace {

// Seconds of a "%H:%M:%S" or "%M:%S" text; 0 for anything else.
int durationSeconds(const std::string& text)
{
    int h = 0, m = 0, s = 0;
    char tail = 0;
    // The trailing %c catches extra text by raising the count, so "1:02:03x" fails both forms and
    // gives 0. "1:02:03" gives 3723; "04:05" stops here at two values and gives 245 from the next
    // form.
    if (std::sscanf(text.c_str(), "%d:%d:%d%c", &h, &m, &s, &tail) == 3) return h * 3600 + m * 60 + s;
    if (std::sscanf(text.c_str(), "%d:%d%c", &m, &s, &tail) == 2) return m * 60 + s;
    return 0;
}

}  // namespace

int CMediaItemList::saveM3u(const char* file) const
{
    CM3uFileParser parser(M3uFlavor::FrontPanel);
    for (const CMediaItem* item : mItems) {
        if (!item) continue;
        auto entry = std::make_unique<M3uEntry>(item->Url, item->Name, item->Artist,
                                                item->AlbumArtUrl, durationSeconds(item->Duration));
        // On 0 the parser has taken the entry over, so it is let go here; otherwise unique_ptr
        // deletes it.
        if (parser.AddEntry(entry.get()) == 0) entry.release();
    }
    return parser.SaveToFile(file);
}

int CMediaItemList::loadM3u(const char* file)
{
    CM3uFileParser parser(M3uFlavor::FrontPanel);
    if (parser.LoadFromFile(file, nullptr) < 0) return -1;
    for (int i = 0; i < parser.Count(); ++i) {
        const M3uEntry* entry = parser.At(i);
        // These are plain CMediaItem objects, so ext() returns null for them; use at() or
        // operator[].
        auto item = std::make_unique<CMediaItem>();
        item->Name = entry->title;
        item->Artist = entry->artist;
        item->Url = entry->uri;
        item->AlbumArtUrl = entry->albumArtUrl;
        item->Class = "audioTrack";
        int d = entry->duration < 1 ? 0 : entry->duration;
        char text[32];
        // 3725 seconds become "01:02:05", a form durationSeconds reads back when the list is
        // saved.
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", d / 3600, d / 60 % 60, d % 60);
        item->Duration = text;
        mItems.push_back(item.release());
    }
    mPath = file ? file : "";
    return 0;
}
