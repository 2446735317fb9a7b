/*
 * Holds the track table that getISOTrackInfoExt allocates, and frees it with free on reload, clear
 * or destruction.
 */
#include "IsoTrackInfo.h"

#include <cstdlib>

int CISOFileTrackInfo::load(const char* path)
{
    clear();
    iso_track_info* tracks = nullptr;
    int count = 0, type = -1;
    int n = path ? getISOTrackInfoExt(path, &tracks, &count, &type) : -1;
    if (n < 1 || !tracks) {
        std::free(tracks);
        return -1;
    }
    mTracks = tracks;
    // The smaller of the two counts is kept, so track() stays within both.
    mCount = count < n ? count : n;
    mDiscType = type;
    mPath = path;
    return mCount;
}

iso_track_info* CISOFileTrackInfo::track(int i)
{
    return i >= 0 && i < mCount ? &mTracks[i] : nullptr;
}

void CISOFileTrackInfo::clear()
{
    std::free(mTracks);
    mTracks = nullptr;
    mCount = 0;
    mPath.clear();
}
