// Audio files for tests, generated on the spot: WAV (16/24/32-bit, mono to
// 5.1, LIST/INFO tags), FLAC with Vorbis comments, MP3 with a cover, DSF,
// DFF, a BIN/CUE audio-CD image and damaged files.
//
// Every PCM sample follows patternSample(frame, channel, bits): a
// pseudo-random, never-zero value, so a test can check decoded audio bit for
// bit and find where in the file a decoded block came from.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

using Tags = std::vector<std::pair<std::string, std::string>>;

struct PcmSpec {
    int sampleRate = 44100;
    int channels = 2;
    int bits = 16;  // 16, 24 or 32 (signed little-endian)
    int64_t frames = 44100;
};

inline PcmSpec pcm(int rate, int channels, int bits, int64_t frames) {
    PcmSpec spec;
    spec.sampleRate = rate;
    spec.channels = channels;
    spec.bits = bits;
    spec.frames = frames;
    return spec;
}

// The sample at frame/channel, a signed value of `bits` bits, never 0.
int32_t patternSample(int64_t frame, int channel, int bits);
// Raw DSD bytes of a channel (any value but 0).
uint8_t patternDsdByte(int64_t index, int channel);

// Interleaved little-endian PCM of the pattern, as the file stores it.
std::vector<uint8_t> patternPcm(const PcmSpec& spec, int64_t firstFrame = 0);
// Interleaved samples as a decoder delivers them in `outBits` (16 or 32):
// the source value shifted up (or down) to that width.
std::vector<int32_t> expectedSamples(const PcmSpec& spec, int outBits, int64_t firstFrame = 0,
                                     int64_t frames = -1);
// Unpacks interleaved little-endian samples of 16 or 32 bits.
std::vector<int32_t> unpackSamples(const uint8_t* data, size_t bytes, int bits);
// Samples of a 32-bit stereo capture; trailing zero frames are the padding
// of the last transfer and are left out.
std::vector<int32_t> capturedSamples(const std::string& bytes);

// WAV with the pattern; tags go into a LIST/INFO chunk (ids such as "INAM",
// "IART", "IPRD", "IGNR", "ITRK"; values are stored byte for byte).
// Channels above 2 or bits above 16 use WAVE_FORMAT_EXTENSIBLE.
void writeWav(const std::string& path, const PcmSpec& spec, const Tags& infoTags = {});
// FLAC (via the flac tool) of the pattern; tags are Vorbis comments
// ("TITLE", "ARTIST", ...). Returns false when the tool fails.
bool writeFlac(const std::string& path, const PcmSpec& spec, const Tags& comments = {});
// MP3 (ffmpeg tool) of the pattern with an attached PNG cover; coverBytes
// receives the exact bytes of the embedded picture. Tags are ffmpeg
// metadata keys ("title", "artist", ...).
bool writeMp3WithCover(const std::string& path, const PcmSpec& spec, const Tags& tags,
                       std::vector<uint8_t>* coverBytes);
// Runs the ffmpeg tool with these arguments (after "-y -loglevel error").
bool runFfmpeg(const std::vector<std::string>& arguments);

// DSD files: `bytesPerChannel` bytes of patternDsdByte per channel; rate is
// the DSD bit rate (2822400 for DSD64). DSF stores blocks of 4096 bytes per
// channel (bytesPerChannel is rounded up to whole blocks, LSB first); DFF
// interleaves byte by byte (MSB first).
void writeDsf(const std::string& path, int channels, int64_t bytesPerChannel,
              int rate = 2822400);
void writeDff(const std::string& path, int channels, int64_t bytesPerChannel,
              int rate = 2822400);
// The bytes writeDsf stores for one channel (after rounding to blocks).
int64_t dsfBytesPerChannel(int64_t bytesPerChannel);

// Sample of the audio-CD image: smooth (a CD reader guesses the byte order of
// an image from how smooth its audio is), never zero; channel 0 a sine,
// channel 1 a ramp that tells the position to 4 frames.
int16_t cdPatternSample(int64_t frame, int channel);
// BIN/CUE audio-CD image: one audio track of 44100 Hz 16-bit stereo
// cdPatternSample audio, padded to whole 2352-byte sectors (zeros). Returns
// the .cue path.
std::string writeBinCue(const std::string& directory, const std::string& name, int64_t frames);

// Keeps the first `bytes` bytes of a file.
void truncateFile(const std::string& path, int64_t bytes);
// Overwrites `length` bytes at `offset` with pseudo-random garbage.
void corruptFile(const std::string& path, int64_t offset, int64_t length, uint32_t seed = 1);
std::vector<uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs a program (argv[0] looked up in PATH) with output discarded; true
// when it exits with status 0.
bool runTool(const std::vector<std::string>& argv);

}  // namespace fixtures
