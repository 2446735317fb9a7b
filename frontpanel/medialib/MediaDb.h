// The screens' face of the media library: directory listings, the play
// history, favourites and cache look-ups as ListData entries. GUI thread.
#pragma once

#include "ListData.h"

#include <QList>
#include <QObject>
#include <QString>

// A cached track's record for the URL look-up (getMetadataByUrl).
struct SongRecord {
    QString id;
    int reserved1 = 0, reserved2 = 0;
    QString title, artist, album;
    QString reserved3;
    int reserved4 = 0;
    int length = 0;         // the item's Length
    int duration = 0;
    int bitRate = 0;        // SampleRate x bitsPerSample x Channels / 1000
    int bitsPerSample = 0;
    int sampleRate = 0;
    QString reserved5;
    int start = 0;          // ms
    int end = 0;            // ms
    int reserved6 = 0;
    QString reserved7;
    int reserved8 = 0;
    char isContainer = 0;
    QString url;
    int isCueTrack = 0;     // 1 for the class "audio.CueTrack"
    int reserved9 = 0;
    int trackNo = 0;        // set for CUE tracks, else 0
};

// One element of the most-played table.
struct MostPlayedEntry {
    quint32 reserved = 0;
    ListData data;
};

inline constexpr int kMostPlayedSize = 1000;

class DB : public QObject {
    Q_OBJECT
public:
    explicit DB(QObject* parent = nullptr);
    ~DB() override;

    // Replaces currentListing with the entries of the directory.
    void listDir(const QString& path);
    // Fills mostPlayedList with the recent list, newest first (at most 1000);
    // the number filled. Later elements keep what they held.
    int loadMostPlayed();
    // Records a started entry in the recent list.
    void addToRecent(ListData* entry);

    // The favourites, oldest first, in a new list the caller deletes; null
    // when there are none or the databases are not open.
    virtual QList<ListData>* getCollectList();
    virtual void addFileToCollect(const QString& path);
    virtual bool isFileCollect(const QString& path);
    virtual void removeFileCollect(const QString& path);
    // True when the favourites hold the entry's id.
    virtual bool isSongCollectExt(ListData* entry);
    // 0 added, -1 already a favourite, databases not open, or failure.
    virtual int addFileToCollectExt(ListData* entry);
    // Removes the favourite with the entry's id; 1.
    virtual int removecollectExt(ListData* entry);

    // Logs the start and end of entries[index].
    void saveMetadata(const QList<ListData>& entries, int index);
    // The cached record of a URL (keyed by the MD5 of the URL alone), in a new
    // record the caller deletes; null when it is not cached.
    SongRecord* getMetadataByUrl(const QString& url);

    // Kept for the main window's calls; the outside scanner's database is not read.
    void openLocalMusicDb(const QString& path);
    void closeLocalMusicDb();
    void sync();
    void refresh();
    void removeStorage(const QString& label);
    void clearAll();
    void collectCdTrack(const QString& path);
};

// The instance the screens use (made by the main window).
extern DB* gMediaDb;
// The entries of the directory last listed by listDir.
extern QList<ListData> currentListing;
// The play history as loadMostPlayed left it.
extern MostPlayedEntry mostPlayedList[kMostPlayedSize];
