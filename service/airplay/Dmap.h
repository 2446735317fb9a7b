// The track data an AirPlay sender sends as a DMAP block ("mlit" holding
// "minm", "asar", "asal", ...).
#pragma once

#include <cstddef>
#include <cstdint>

class CMetadata;

// Longest text kept from one DMAP value; longer values are cut.
constexpr size_t kDmapMaxText = 255;

// Reads the items of block (length bytes) into metadata: "minm" sets the
// title, "asar" the artist, "asal" the album (tags in any case), each printed
// to stderr; "mlit" is entered, every other tag skipped. An item whose header
// or value runs past the block ends the reading; nothing outside the block is
// read. Returns the number of texts set. Any thread.
int ReadDmapTrack(const uint8_t* block, size_t length, CMetadata& metadata);
