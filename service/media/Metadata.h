// Descriptive data of one track: eight texts and an optional cover picture.
//
// The service keeps several of these (the media reader's tags, the client's
// metadata of a play request, the AirPlay sender's track data). Each is
// written on one thread and read on others, so the record carries its own
// mutex: every operation locks it, and getters hand out copies, never
// references into the record.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A consistent copy of the eight texts, taken under one lock.
struct MetadataTexts {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string genre;
    std::string track;
    std::string lyric;
    std::string albumArtUrl;

    // True when both title and artist are empty, whatever the rest holds.
    bool isEmpty() const { return title.empty() && artist.empty(); }
};

class CMetadata {
public:
    CMetadata();
    virtual ~CMetadata();
    CMetadata(const CMetadata&) = delete;
    CMetadata& operator=(const CMetadata&) = delete;

    // Each setter replaces the field with a copy of the text; a null text
    // empties the field.
    void setTitle(const char* text);
    void setArtist(const char* text);
    void setAlbum(const char* text);
    void setYear(const char* text);
    void setGenre(const char* text);
    void setTrack(const char* text);
    void setLyric(const char* text);
    void setAlbumArtUrl(const char* text);

    void setTitle(const std::string& text);
    void setArtist(const std::string& text);
    void setAlbum(const std::string& text);
    void setYear(const std::string& text);
    void setGenre(const std::string& text);
    void setTrack(const std::string& text);
    void setLyric(const std::string& text);
    void setAlbumArtUrl(const std::string& text);

    // Copies.
    std::string getTitle() const;
    std::string getArtist() const;
    std::string getAlbum() const;
    std::string getYear() const;
    std::string getGenre() const;
    std::string getTrack() const;
    std::string getLyric() const;
    std::string getAlbumArtUrl() const;

    // All texts at once, consistent with each other.
    MetadataTexts getTexts() const;
    // Replaces all eight texts at once (the cover is left alone).
    void setTexts(const MetadataTexts& texts);

    // Replaces the cover with a copy of the bytes. Absent bytes or a length
    // of 0 or less change nothing. When the buffer cannot be allocated the
    // size is still stored and the cover is absent.
    void setCover(const void* bytes, int32_t length);
    bool hasCover() const;
    // The size last stored by setCover (kept by clear()).
    int32_t getCoverSize() const;
    // A copy of the cover bytes; empty when the cover is absent.
    std::vector<uint8_t> getCover() const;

    // Empties the eight texts and frees the cover; the stored cover size
    // stays as it was.
    void clear();

    // True when both title and artist are empty.
    bool isEmpty() const;

private:
    void setField(std::string MetadataTexts::*field, const char* text);
    void setField(std::string MetadataTexts::*field, const std::string& text);
    std::string getField(std::string MetadataTexts::*field) const;

    mutable std::mutex mutex_;
    MetadataTexts texts_;
    std::unique_ptr<uint8_t[]> cover_;
    int32_t coverSize_ = 0;
};
