// The list entry of the screens: a plain value record, copied freely.
#pragma once

#include <QList>
#include <QString>

struct ListData {
    QString id;            // identifier (the media item's ObjectId)
    QString fileName;      // last path component of url
    QString url;           // file path or URL played or listed
    QString title;
    QString artist;
    QString album;
    int bitsPerSample = 0;
    int sampleRate = 0;    // Hz
    int duration = 0;      // as the media item gives it (seconds for tagged files)
    int isContainer = 0;   // non-zero for a folder or storage device
    int childCount = 0;
    int isCueTrack = 0;
    int isIsoTrack = 0;
    int start = 0;         // seconds into the file
    int end = -1;          // seconds; -1 = to the end of the file
    int spare = 0;         // always 0
    int trackNo = 0;       // 1-based within a CUE sheet or disc image
    QString itemClass;     // the media item's Class
    QString albumArtUrl;
    int channels = 0;
};
