// The last-playlist file "/root/zelk/LastPlaylist.xml": the now-playing
// list as media items, kept across restarts. GUI thread.
#pragma once

#include "MediaItem.h"

#include <string>

// Writes the list to path (beside it first, then renamed over it). Items
// whose text is not valid UTF-8 are left out with a log line. 0, -1 when
// the file cannot be written (the old file then stays).
[[nodiscard]] int savePlaylistXml(const CMediaItemList* list, const char* path);
// Appends one new CMediaItemExt per item of the file. 0, -1 when the file
// cannot be read or parsed or its root is not "Playlist" (nothing appended).
[[nodiscard]] int loadPlaylistXml(CMediaItemList* list, const char* path);
// One item as the file holds it: "<item>\r\n" ... "</item>\r\n".
std::string playlistItemXml(const CMediaItemExt& item);
// Text with &, < and > written as entities.
std::string xmlEscape(const std::string& text);

// Writes an empty playlist document (declaration and an empty "Playlist"
// root) to path, truncating what was there; "./Playlist.xml" when path is
// null. 0, -1 when the file cannot be opened or written.
[[nodiscard]] int writeEmptyPlaylistXml(const char* path = nullptr);
