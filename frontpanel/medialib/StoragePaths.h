// Paths of the storage tree: the board's "/storage" and the device folder a
// path belongs to.
#pragma once

#include <string>

namespace storage {

// "/storage" under the board root.
std::string StorageRoot();
// A board path given as "/storage/..." resolved under the board root; a path
// already under the board root (or any other) is returned unchanged.
std::string Resolve(const std::string& path);
// The device folder of a path below StorageRoot() ("/storage/USB1" for
// "/storage/USB1/a/b.flac"); for any other path, its own folder.
std::string DeviceRootOf(const std::string& path);
// path with "." and ".." components and repeated "/" taken out, textually;
// ".." never climbs above "/".
std::string Normalise(const std::string& path);
// True when path, after resolving symbolic links, lies inside root (also
// resolved). False when either does not exist.
bool ResolvesInside(const std::string& path, const std::string& root);
// Text after the last "/" (the whole text without one).
std::string LastComponent(const std::string& path);
// True when the text from the last "." of path equals ext (case ignored).
bool HasExtension(const std::string& path, const char* ext);

}  // namespace storage
