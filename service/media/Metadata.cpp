/*
 * Guards one track's texts and cover picture behind a single mutex, so threads can write and read
 * it without seeing half a change. The public text setters and getters go through setField and
 * getField, which pick the text by a pointer to member. Writers prepare the new value before they
 * take the lock, swap it in, and let the old one go after the lock is released, which keeps the
 * locked stretch short. Readers copy while they hold the lock.
 */
#include "media/Metadata.h"

#include <cstring>
#include <new>

#include "Common.h"

CMetadata::CMetadata() = default;

CMetadata::~CMetadata() = default;

void CMetadata::setField(std::string MetadataTexts::*field, const char* text)
{
    // Copy outside the lock; only the swap happens under it.
    std::string value = text != nullptr ? std::string(text) : std::string();
    // Declared after value, so it is destroyed first: the old text, now in value, is freed once
    // the mutex is open again.
    ScopedLock lock(mutex_);
    (texts_.*field).swap(value);
}

void CMetadata::setField(std::string MetadataTexts::*field, const std::string& text)
{
    std::string value = text;
    ScopedLock lock(mutex_);
    (texts_.*field).swap(value);
}

std::string CMetadata::getField(std::string MetadataTexts::*field) const
{
    ScopedLock lock(mutex_);
    // The returned copy is built before the lock's destructor runs, so a writer cannot change the
    // text halfway through it.
    return texts_.*field;
}

void CMetadata::setTitle(const char* text) { setField(&MetadataTexts::title, text); }
void CMetadata::setArtist(const char* text) { setField(&MetadataTexts::artist, text); }
void CMetadata::setAlbum(const char* text) { setField(&MetadataTexts::album, text); }
void CMetadata::setYear(const char* text) { setField(&MetadataTexts::year, text); }
void CMetadata::setGenre(const char* text) { setField(&MetadataTexts::genre, text); }
void CMetadata::setTrack(const char* text) { setField(&MetadataTexts::track, text); }
void CMetadata::setLyric(const char* text) { setField(&MetadataTexts::lyric, text); }
void CMetadata::setAlbumArtUrl(const char* text) { setField(&MetadataTexts::albumArtUrl, text); }

void CMetadata::setTitle(const std::string& text) { setField(&MetadataTexts::title, text); }
void CMetadata::setArtist(const std::string& text) { setField(&MetadataTexts::artist, text); }
void CMetadata::setAlbum(const std::string& text) { setField(&MetadataTexts::album, text); }
void CMetadata::setYear(const std::string& text) { setField(&MetadataTexts::year, text); }
void CMetadata::setGenre(const std::string& text) { setField(&MetadataTexts::genre, text); }
void CMetadata::setTrack(const std::string& text) { setField(&MetadataTexts::track, text); }
void CMetadata::setLyric(const std::string& text) { setField(&MetadataTexts::lyric, text); }
void CMetadata::setAlbumArtUrl(const std::string& text) { setField(&MetadataTexts::albumArtUrl, text); }

std::string CMetadata::getTitle() const { return getField(&MetadataTexts::title); }
std::string CMetadata::getArtist() const { return getField(&MetadataTexts::artist); }
std::string CMetadata::getAlbum() const { return getField(&MetadataTexts::album); }
std::string CMetadata::getYear() const { return getField(&MetadataTexts::year); }
std::string CMetadata::getGenre() const { return getField(&MetadataTexts::genre); }
std::string CMetadata::getTrack() const { return getField(&MetadataTexts::track); }
std::string CMetadata::getLyric() const { return getField(&MetadataTexts::lyric); }
std::string CMetadata::getAlbumArtUrl() const { return getField(&MetadataTexts::albumArtUrl); }

MetadataTexts CMetadata::getTexts() const
{
    // Calling getTitle and then getArtist takes the lock twice, and a new track may be written in
    // between. One lock around the whole struct rules out such a mix.
    ScopedLock lock(mutex_);
    return texts_;
}

void CMetadata::setTexts(const MetadataTexts& texts)
{
    MetadataTexts value = texts;
    ScopedLock lock(mutex_);
    std::swap(texts_, value);
}

void CMetadata::setCover(const void* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0)
        return;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (buffer)
        std::memcpy(buffer.get(), bytes, static_cast<size_t>(length));
    std::unique_ptr<uint8_t[]> old;
    {
        ScopedLock lock(mutex_);
        // After the two swaps old holds the previous picture, cover_ the new one and buffer
        // nothing. The size changes under the same lock, so getCover cannot pair a picture with
        // another one's length.
        old.swap(cover_);
        cover_.swap(buffer);
        coverSize_ = length;
    }
    // old is freed here, outside the lock.
}

bool CMetadata::hasCover() const
{
    ScopedLock lock(mutex_);
    return cover_ != nullptr;
}

int32_t CMetadata::getCoverSize() const
{
    ScopedLock lock(mutex_);
    return coverSize_;
}

std::vector<uint8_t> CMetadata::getCover() const
{
    ScopedLock lock(mutex_);
    // coverSize_ can be above 0 with no picture, after clear or a failed allocation, so the
    // pointer decides and not the size.
    if (!cover_)
        return {};
    return std::vector<uint8_t>(cover_.get(), cover_.get() + coverSize_);
}

void CMetadata::clear()
{
    MetadataTexts emptied;
    // Both locals outlive the inner block, so the texts and the picture swapped into them are
    // freed after the unlock.
    std::unique_ptr<uint8_t[]> old;
    {
        ScopedLock lock(mutex_);
        std::swap(texts_, emptied);
        old.swap(cover_);
    }
}

bool CMetadata::isEmpty() const
{
    ScopedLock lock(mutex_);
    return texts_.isEmpty();
}
