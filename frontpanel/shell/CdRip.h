// The file name a ripped audio-CD track gets in the favourites folder.
#pragma once

#include <QString>

// The track's name as the disc's track file gives it, with its line end
// stripped and the track file's extension made "wav" ("Track01.cdda"
// becomes "Track01.wav"; a name without it gets ".wav"). Empty when the
// name cannot be one file inside "/collect": empty, ".", "..", or holding
// "/" or NUL.
QString cdRipTargetName(const QString& trackName);
