// Helpers for tests that pull audio out of a media reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "reader/AVFileReader.h"

struct DecodedAudio {
    std::vector<uint8_t> bytes;          // every audio byte delivered, in order
    std::vector<int64_t> timestamps;     // time stamp of each delivered piece (us)
    std::vector<size_t> offsets;         // byte offset of each piece in bytes
    int lastResult = 0;                  // -5 at a clean end, -1 on error, 0 on time-out
    int errors = 0;                      // -1 results seen
};

// Calls readFrame until the end of the source (-5), more than maxErrors -1
// results, maxBytes delivered (when >= 0) or the time bound (generous; a
// reader that never ends fails the test through lastResult 0).
DecodedAudio decodeAll(CAVFileReader& reader, int64_t maxBytes = -1, int maxErrors = 0,
                       int timeoutMs = 30000);
// Calls readRawPacket likewise; only audio packets are collected.
DecodedAudio readAllRaw(CAVFileReader& reader, int timeoutMs = 30000);

// The frame of the pattern at which `samples` (interleaved, outBits wide)
// start, searched in [from, to); -1 when none matches.
int64_t locatePattern(const std::vector<int32_t>& samples, const fixtures::PcmSpec& spec,
                      int outBits, int64_t from, int64_t to);

// The stand-in's capture of stereo 32-bit output as samples, without the
// silence it pads the last transfer with.
std::vector<int32_t> captureSamples(const std::string& capture);

// Checks stereo 32-bit output of a range of the pattern: it starts about
// startMs in, runs on unbroken and ends about endMs in (each within
// toleranceSeconds).
void expectRangePlayed(const std::vector<int32_t>& samples, const fixtures::PcmSpec& spec, int startMs,
                       int endMs, double toleranceSeconds);

// Checks stereo 32-bit output of a seek to `seconds`: the pattern from its
// first frame up to some point, then the pattern again from about `seconds`
// (within 50 ms) to its end.
void expectSeekLanded(const std::vector<int32_t>& samples, const fixtures::PcmSpec& spec, double seconds);
