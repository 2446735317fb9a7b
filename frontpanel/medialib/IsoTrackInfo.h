// The track table of one SACD or DVD-Audio disc image.
#pragma once

#include "isotrack.h"

#include <string>

class CISOFileTrackInfo {
public:
    CISOFileTrackInfo() = default;
    virtual ~CISOFileTrackInfo() { clear(); }
    CISOFileTrackInfo(const CISOFileTrackInfo&) = delete;
    CISOFileTrackInfo& operator=(const CISOFileTrackInfo&) = delete;

    // Reads the table of the image at path (dropping one held before); the
    // number of tracks, -1 (left empty) when the image has none.
    virtual int load(const char* path);
    // The i-th record, null outside 0 .. count - 1.
    virtual iso_track_info* track(int i);
    std::string path() const { return mPath; }
    int count() const { return mCount; }
    int discType() const { return mDiscType; }
    void clear();
    bool isValid() const { return mTracks && mCount > 0; }

private:
    iso_track_info* mTracks = nullptr;
    int mCount = 0;
    int mDiscType = -1;
    std::string mPath;
};
