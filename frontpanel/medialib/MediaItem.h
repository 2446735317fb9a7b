// Media items: the media library's form of a piece of music, folder or
// device, stored in the SQLite tables and the last-playlist file.
#pragma once

#include <string>
#include <vector>

// Item classes the listing assigns.
namespace itemclass {
inline constexpr const char* kFolder = "folder.Storage";
inline constexpr const char* kAudioCd = "audioCD.Storage";
inline constexpr const char* kDataCd = "dataCD.Storage";
inline constexpr const char* kNetwork = "network.Storage";
inline constexpr const char* kHdd = "hdd.Storage";
inline constexpr const char* kMusicFile = "audio.MusicFile";
inline constexpr const char* kCueTrack = "audio.CueTrack";
inline constexpr const char* kIsoDvda = "audio.IsoTrack.dvda";
inline constexpr const char* kIsoSacd = "audio.IsoTrack.sacd";
inline constexpr const char* kDataDvd = "dataDVD.Storage";
}  // namespace itemclass

// The identifier of an item without a URL.
inline constexpr const char* kZeroId = "00000000000000000000000000000000";

class CMediaItemBase {
public:
    CMediaItemBase() = default;
    CMediaItemBase(const CMediaItemBase&) = default;
    CMediaItemBase& operator=(const CMediaItemBase&) = default;
    virtual ~CMediaItemBase() = default;
    // Empties the five texts.
    virtual void clear();

    std::string Name;  // title
    std::string Artist;
    std::string AlbumArtUrl;
    std::string Album;
    std::string Url;   // file path or URL
};

class CMediaItem : public CMediaItemBase {
public:
    bool isContainer = false;
    std::string ParentId;
    std::string ObjectId;  // key of the media tables
    std::string Class;
    std::string Duration;  // play length as text
    int SampleRate = 44100;
    int Channels = 2;
    int Bitrate = 0;
    unsigned int Length = 0;
    unsigned int childCount = 0;
};

class CMediaItemExt : public CMediaItem {
public:
    int startTime = 0;      // milliseconds into the file
    int endTime = -1;       // milliseconds; -1 = to the end of the file
    int bitsPerSample = 16;
    int isCueTrack = 0;
    int isIsoTrack = 0;
    int duration = 0;       // play length (seconds for tagged files)
    int trackNo = 0;
    std::string Id;

    // The identifier, made first when it is empty or all zeros: the MD5 hex
    // of Url (with "-" and trackNo for CUE and disc-image tracks), or 32 zeros
    // without a Url; ObjectId follows a made identifier. Any thread.
    const std::string& getId();
    // Sets Id and ObjectId to text when it is non-null and non-empty.
    void setId(const char* text);
    // Every field back to its default except Class.
    void reset();
    CMediaItemExt* clone() const { return new CMediaItemExt(*this); }
    bool sameId(const CMediaItemExt& other) const { return Id == other.Id; }
    // True when Url holds no "://".
    bool isLocalFile() const { return Url.find("://") == std::string::npos; }
};

// The identifier rule as a function: the key of url, with the track suffix
// when track is true.
std::string MediaItemId(const std::string& url, bool track, int trackNo);

// An owning list of media items and the playlist path it belongs to.
// Destroying the list frees every item it still holds.
class CMediaItemList {
public:
    CMediaItemList() = default;
    ~CMediaItemList() { clear(); }
    CMediaItemList(const CMediaItemList&) = delete;
    CMediaItemList& operator=(const CMediaItemList&) = delete;

    void setPath(const char* path) { mPath = path ? path : ""; }
    std::string path() const { return mPath; }
    // Deletes every item, then empties the list.
    void clear();
    // Writes the items as an M3U playlist; 0, or the writer's negative code.
    int saveM3u(const char* file) const;
    // Appends the entries of an M3U playlist; -1 when it cannot be read.
    int loadM3u(const char* file);

    // Takes the item over.
    void push_back(CMediaItem* item) { mItems.push_back(item); }
    // Hands the item at i back to the caller, leaving a null in its place.
    CMediaItem* release(size_t i)
    {
        CMediaItem* item = mItems.at(i);
        mItems[i] = nullptr;
        return item;
    }
    CMediaItem* at(size_t i) const { return mItems.at(i); }
    CMediaItem* operator[](size_t i) const { return mItems[i]; }
    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    std::vector<CMediaItem*>::const_iterator begin() const { return mItems.begin(); }
    std::vector<CMediaItem*>::const_iterator end() const { return mItems.end(); }
    // The item at i as the extended form, or null.
    CMediaItemExt* ext(size_t i) const
    {
        return i < mItems.size() ? dynamic_cast<CMediaItemExt*>(mItems[i]) : nullptr;
    }

private:
    std::vector<CMediaItem*> mItems;
    std::string mPath;
};
