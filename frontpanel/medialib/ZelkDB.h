// The favourites kept in an M3U file ("/root/zelk/favorites.m3u8") in place of
// the favourites table: an alternative store behind the same facade. The
// program's screens use the table (DB); nothing builds this store yet.
// GUI thread only.
#pragma once

#include "MediaDb.h"

#include <memory>

class CM3uFileParser;

class ZelkDB : public DB {
public:
    // The file's board path.
    static constexpr const char* kFavouritesPath = "/root/zelk/favorites.m3u8";

    // Loads the file under the board root (a missing file gives no entries;
    // one that is there but cannot be read is never written over).
    explicit ZelkDB(QObject* parent = nullptr);
    ~ZelkDB() override;

    // One entry per line of the file, in file order: an entry "FILE?start=MS"
    // plays from MS milliseconds; the cache's record of FILE fills the
    // fields when it knows the file, else the file's own title and artist.
    // Null when the file holds no entries.
    QList<ListData>* getCollectList() override;
    // Adds a path (see addPath).
    void addFileToCollect(const QString& path) override;
    // Path matching: a plain path matches an entry whose file is that path;
    // "FILE:NAME" (a colon after the first character) matches an entry whose
    // text holds FILE and whose text or title holds NAME.
    bool isFileCollect(const QString& path) override;
    // Drops the first matching entry and saves the file.
    void removeFileCollect(const QString& path) override;
    // The entry-based operations are the table's: here they only log; false / 0.
    bool isSongCollectExt(ListData* entry) override;
    int addFileToCollectExt(ListData* entry) override;
    int removecollectExt(ListData* entry) override;

    // Adds the path and saves the file: with a cache record, an entry with the
    // record's title, artist, duration and URL ("?start=MS" appended when the
    // record has a start or an end); without one, only a path holding ":"
    // (a network or track address) is added, titled by its last component.
    // 0, -1 when nothing was added or the file could not be saved.
    int addPath(const QString& path);
    // Index of the first entry matching path, -1 when none.
    int findPath(const QString& path) const;
    // Number of entries held.
    int count() const;
    // Writes the entries to the file; the parser's result (0 or negative),
    // -1 when the file was there but could not be read.
    int save() const;

private:
    std::unique_ptr<CM3uFileParser> mFavourites;
    std::string mFile;
    bool mReadOnly = false;
};
