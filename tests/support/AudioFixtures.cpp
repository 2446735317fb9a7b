/*
 * Produces audio files with known content for tests, and the sample values that a decoder should
 * give back for them. Each sample or DSD byte is computed from its position and channel alone, so
 * expectations can be recalculated for any stretch without reading the file. WAV, DSF, DFF and
 * BIN/CUE files are assembled byte by byte in memory, while FLAC and MP3 come from external
 * encoders fed with a temporary WAV. Failed file writes throw, whereas a failed encoder run
 * returns false. Further helpers cut files short or damage them repeatably.
 */
#include "AudioFixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; posix_spawnp needs it to pass on the environment.
extern char** environ;

namespace fixtures {
namespace {

// Lowest byte first, as RIFF and DSF need, whatever the host's byte order: 0x1234 becomes 34 12.
// Bits above the sixteenth are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}
// Highest byte first, for DFF: 0x1234 becomes 12 34.
void putBe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((v >> 8) & 0xFF);
    out.push_back(v & 0xFF);
}
void putBe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back((v >> (8 * i)) & 0xFF);
}
void putBe64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 7; i >= 0; --i) out.push_back((v >> (8 * i)) & 0xFF);
}
// Copies exactly four bytes without a terminator, so shorter ids must be padded with spaces by the
// caller.
void putId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// Overwrites a field already written, so at + 3 must lie inside the vector.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
}

// Speaker bits of the extensible WAV header, one set for each channel: 0x33 for four channels is
// front left and right plus back left and right. Zero assigns no positions.
uint32_t channelMask(int channels) {
    switch (channels) {
        case 1: return 0x4;
        case 2: return 0x3;
        case 3: return 0x7;
        case 4: return 0x33;
        case 5: return 0x37;
        case 6: return 0x3F;
        default: return 0;
    }
}

// The suffix follows the full name, as in "a.flac.src.wav", so targets with different names get
// different temporary files.
std::string tempSibling(const std::string& path, const char* suffix) { return path + suffix; }

}  // namespace

// Hashes the position into a signed sample of the given width. The seed is distinct for up to
// eight channels: channel 7 of frame 0 gives 8, channel 0 of frame 1 gives 9. bits must be from 1
// to 32.
int32_t patternSample(int64_t frame, int channel, int bits) {
    uint32_t h = static_cast<uint32_t>(frame * 8 + channel + 1) * 2654435761u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // The signed shift keeps the top bits and the sign, so 16 bits give -32768 to 32767. Zero is
    // replaced by 1, which lets tests tell the pattern from silence.
    int32_t v = static_cast<int32_t>(h) >> (32 - bits);
    return v == 0 ? 1 : v;
}

// Same idea for DSD, with index counting the bytes of one channel. Seeds within an index and its
// neighbours differ for up to four channels, and zero is not returned.
uint8_t patternDsdByte(int64_t index, int channel) {
    uint32_t h = static_cast<uint32_t>(index * 4 + channel + 1) * 2246822519u;
    h ^= h >> 13;
    uint8_t b = static_cast<uint8_t>(h >> 24);
    return b == 0 ? 0x69 : b;
}

std::vector<uint8_t> patternPcm(const PcmSpec& spec, int64_t firstFrame) {
    int bytes = spec.bits / 8;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(spec.frames * spec.channels * bytes));
    for (int64_t f = 0; f < spec.frames; ++f) {
        for (int c = 0; c < spec.channels; ++c) {
            // Going through unsigned gives the two's complement bytes: -2 at 24 bits is stored as
            // FE FF FF.
            uint32_t v = static_cast<uint32_t>(patternSample(firstFrame + f, c, spec.bits));
            for (int b = 0; b < bytes; ++b) out.push_back((v >> (8 * b)) & 0xFF);
        }
    }
    return out;
}

std::vector<int32_t> expectedSamples(const PcmSpec& spec, int outBits, int64_t firstFrame,
                                     int64_t frames) {
    // A negative count means everything from firstFrame to the end of the stream.
    if (frames < 0) frames = spec.frames - firstFrame;
    std::vector<int32_t> out;
    out.reserve(static_cast<size_t>(frames * spec.channels));
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < spec.channels; ++c) {
            int64_t v = patternSample(firstFrame + f, c, spec.bits);
            // Widening fills with zero bits, so 0x1234 becomes 0x12340000 from 16 to 32 bits; the
            // shift is done unsigned because the sample may be negative. Narrowing drops low bits
            // and rounds down, without dither: -257 becomes -2 from 24 to 16 bits.
            if (outBits >= spec.bits)
                v = static_cast<int64_t>(static_cast<uint64_t>(v) << (outBits - spec.bits));
            else
                v >>= (spec.bits - outBits);
            out.push_back(static_cast<int32_t>(v));
        }
    }
    return out;
}

// Only 16 and 32 bits are handled; other widths give an empty result. Leftover bytes of an
// incomplete sample are ignored, so five bytes at 16 bits give two samples.
std::vector<int32_t> unpackSamples(const uint8_t* data, size_t bytes, int bits) {
    std::vector<int32_t> out;
    if (bits == 16) {
        for (size_t i = 0; i + 1 < bytes; i += 2)
            out.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
    } else if (bits == 32) {
        for (size_t i = 0; i + 3 < bytes; i += 4) {
            uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) |
                         (static_cast<uint32_t>(data[i + 3]) << 24);
            out.push_back(static_cast<int32_t>(v));
        }
    }
    return out;
}

std::vector<int32_t> capturedSamples(const std::string& bytes)
{
    size_t n = bytes.size();
    // Drops trailing silence in steps of 8 bytes, one stereo frame of 32-bit samples. With 24
    // bytes of which the last 8 are zero, 16 remain and give four samples. A frame with one
    // nonzero sample ends the trimming.
    while (n >= 8 && std::all_of(bytes.begin() + static_cast<long>(n - 8), bytes.begin() + static_cast<long>(n),
                                 [](char c) { return c == 0; }))
        n -= 8;
    return unpackSamples(reinterpret_cast<const uint8_t*>(bytes.data()), n, 32);
}

void writeWav(const std::string& path, const PcmSpec& spec, const Tags& infoTags) {
    std::vector<uint8_t> pcm = patternPcm(spec);
    // More than two channels or 16 bits call for the extensible header, which can state the
    // speaker layout.
    bool extensible = spec.channels > 2 || spec.bits > 16;
    int blockAlign = spec.channels * spec.bits / 8;

    std::vector<uint8_t> out;
    putId(out, "RIFF");
    // Placeholder for the RIFF size, filled in once the whole file is assembled.
    put32(out, 0);
    putId(out, "WAVE");
    putId(out, "fmt ");
    put32(out, extensible ? 40 : 16);
    put16(out, extensible ? 0xFFFE : 1);
    put16(out, spec.channels);
    put32(out, spec.sampleRate);
    put32(out, spec.sampleRate * blockAlign);
    put16(out, blockAlign);
    put16(out, spec.bits);
    if (extensible) {
        // Bytes that follow in this chunk: 2 for the valid bits, 4 for the mask and 16 for the
        // GUID. With the 16 basic bytes and this 2-byte field that makes the 40 above.
        put16(out, 22);
        put16(out, spec.bits);
        put32(out, channelMask(spec.channels));
        // KSDATAFORMAT_SUBTYPE_PCM
        static const uint8_t pcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.insert(out.end(), pcmGuid, pcmGuid + 16);
    }
    if (!infoTags.empty()) {
        std::vector<uint8_t> list;
        putId(list, "INFO");
        for (const auto& [id, value] : infoTags) {
            // Ids shorter than four characters are padded with spaces and longer ones are cut.
            char tag[4] = {' ', ' ', ' ', ' '};
            memcpy(tag, id.data(), std::min<size_t>(4, id.size()));
            list.insert(list.end(), tag, tag + 4);
            // The size counts the terminating zero but not the pad byte: "ab" is stored with size
            // 3 plus one pad, "abc" with size 4 and none.
            put32(list, static_cast<uint32_t>(value.size() + 1));
            list.insert(list.end(), value.begin(), value.end());
            list.push_back(0);
            if ((value.size() + 1) & 1) list.push_back(0);
        }
        putId(out, "LIST");
        put32(out, static_cast<uint32_t>(list.size()));
        out.insert(out.end(), list.begin(), list.end());
    }
    putId(out, "data");
    put32(out, static_cast<uint32_t>(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    // RIFF chunks start at even offsets. The pad is left out of the data size but counts in the
    // RIFF size.
    if (pcm.size() & 1) out.push_back(0);
    // The size leaves out the "RIFF" id and the size field itself, 8 bytes.
    set32(out, 4, static_cast<uint32_t>(out.size() - 8));
    writeFileBytes(path, out);
}

// Looks the program up in PATH, runs it without input or visible output and waits for it. Only
// exit status 0 gives true; a missing program, an error status or death by signal all give false.
// argv must name at least the program.
bool runTool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, and on failure there is no child to wait for.
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runFfmpeg(const std::vector<std::string>& arguments) {
    // -nostdin keeps ffmpeg from reading the terminal, and -y overwrites an existing fixture
    // instead of asking.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(argv);
}

bool writeFlac(const std::string& path, const PcmSpec& spec, const Tags& comments) {
    std::string wav = tempSibling(path, ".src.wav");
    writeWav(wav, spec);
    std::vector<std::string> argv = {"flac", "--silent", "--force", "-o", path};
    for (const auto& [key, value] : comments) argv.push_back("--tag=" + key + "=" + value);
    argv.push_back(wav);
    bool ok = runTool(argv);
    // The temporary WAV goes whether or not the encoder succeeded.
    unlink(wav.c_str());
    return ok;
}

bool writeMp3WithCover(const std::string& path, const PcmSpec& spec, const Tags& tags,
                       std::vector<uint8_t>* coverBytes) {
    std::string wav = tempSibling(path, ".src.wav");
    std::string cover = tempSibling(path, ".cover.png");
    writeWav(wav, spec);
    // Draws a single 16x16 frame of one colour as the cover, so no image has to be kept with the
    // tests.
    bool ok = runFfmpeg({"-f", "lavfi", "-i", "color=c=0x3366cc:s=16x16", "-frames:v", "1", cover});
    if (ok) {
        // Audio is taken from the first input and the picture from the second. The picture is
        // copied, not encoded again, so the embedded image matches the PNG file.
        std::vector<std::string> args = {"-i", wav, "-i", cover, "-map", "0:a", "-map", "1:v",
                                         "-c:a", "libmp3lame", "-b:a", "128k", "-c:v", "copy",
                                         "-disposition:v", "attached_pic", "-id3v2_version", "3"};
        for (const auto& [key, value] : tags) {
            args.push_back("-metadata");
            args.push_back(key + "=" + value);
        }
        args.push_back(path);
        ok = runFfmpeg(args);
    }
    // Must happen before the PNG is deleted. On failure the caller's vector is left untouched.
    if (ok && coverBytes) *coverBytes = readFileBytes(cover);
    unlink(wav.c_str());
    unlink(cover.c_str());
    return ok;
}

// Rounds up to whole 4096-byte blocks, the unit in which DSF stores a channel: 5000 gives 8192,
// 4096 stays as it is.
int64_t dsfBytesPerChannel(int64_t bytesPerChannel) {
    return (bytesPerChannel + 4095) / 4096 * 4096;
}

void writeDsf(const std::string& path, int channels, int64_t bytesPerChannel, int rate) {
    const int block = 4096;
    int64_t perChannel = dsfBytesPerChannel(bytesPerChannel);
    int64_t blocks = perChannel / block;
    uint64_t dataBytes = static_cast<uint64_t>(perChannel) * channels;

    std::vector<uint8_t> out;
    putId(out, "DSD ");
    put64(out, 28);
    // Total file size: three chunk parts of 28, 52 and 12 bytes plus the audio. Stereo with 5000
    // bytes per channel is rounded to 8192 each, giving 16384 + 92 = 16476.
    put64(out, 28 + 52 + 12 + dataBytes);
    put64(out, 0);  // no metadata chunk
    putId(out, "fmt ");
    put64(out, 52);
    put32(out, 1);                      // format version
    put32(out, 0);                      // DSD raw
    put32(out, channels == 1 ? 1 : 2);  // channel type: mono or stereo
    put32(out, channels);
    put32(out, rate);
    put32(out, 1);  // bits per sample: LSB first
    // Samples per channel, one per bit. The rounded length is used, so the filled-up tail counts
    // as audio.
    put64(out, static_cast<uint64_t>(perChannel) * 8);
    put32(out, block);
    put32(out, 0);
    putId(out, "data");
    // DSF chunk sizes include the 12 bytes of id and size, unlike those in WAV and DFF.
    put64(out, 12 + dataBytes);
    // A whole block of one channel is followed by the same block of the next. The tail of the last
    // block carries on the pattern instead of zeros, so expectations must cover dsfBytesPerChannel
    // bytes.
    for (int64_t b = 0; b < blocks; ++b)
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block; ++i) out.push_back(patternDsdByte(b * block + i, c));
    writeFileBytes(path, out);
}

void writeDff(const std::string& path, int channels, int64_t bytesPerChannel, int rate) {
    std::vector<uint8_t> prop;
    putId(prop, "SND ");
    putId(prop, "FS  ");
    putBe64(prop, 4);
    putBe32(prop, rate);
    putId(prop, "CHNL");
    // A 2-byte count and a 4-byte id for each channel, so 10 for stereo.
    putBe64(prop, 2 + 4 * channels);
    putBe16(prop, channels);
    static const char* ids[] = {"SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  "};
    for (int c = 0; c < channels; ++c) putId(prop, ids[c % 6]);
    putId(prop, "CMPR");
    const char name[] = "not compressed";
    std::vector<uint8_t> cmpr;
    putId(cmpr, "DSD ");
    // The name is stored with a length byte in front, here 14, and no terminator.
    cmpr.push_back(static_cast<uint8_t>(strlen(name)));
    cmpr.insert(cmpr.end(), name, name + strlen(name));
    // 4 + 1 + 14 makes 19 bytes, so one pad is added. It comes before the size is taken, which is
    // therefore 20.
    if (cmpr.size() & 1) cmpr.push_back(0);
    putBe64(prop, cmpr.size());
    prop.insert(prop.end(), cmpr.begin(), cmpr.end());

    uint64_t dataBytes = static_cast<uint64_t>(bytesPerChannel) * channels;
    std::vector<uint8_t> out;
    putId(out, "FRM8");
    putBe64(out, 0);
    putId(out, "DSD ");
    putId(out, "FVER");
    putBe64(out, 4);
    putBe32(out, 0x01050000);
    putId(out, "PROP");
    putBe64(out, prop.size());
    out.insert(out.end(), prop.begin(), prop.end());
    putId(out, "DSD ");
    putBe64(out, dataBytes);
    // Channels alternate byte by byte here, not in blocks as in DSF. DFF takes the highest bit of
    // a byte first while the DSF file is marked lowest first, so equal bytes don't mean equal
    // signals in the two formats.
    for (int64_t i = 0; i < bytesPerChannel; ++i)
        for (int c = 0; c < channels; ++c) out.push_back(patternDsdByte(i, c));
    if (dataBytes & 1) out.push_back(0);
    // The form size leaves out the 4-byte id and the 8-byte size field, and is written over the
    // placeholder highest byte first.
    uint64_t formSize = out.size() - 12;
    for (int i = 0; i < 8; ++i) out[4 + i] = (formSize >> (8 * (7 - i))) & 0xFF;
    writeFileBytes(path, out);
}

// Channel 0 is a sine with a period of 441 frames, between 4000 and 28000. Channel 1 climbs by one
// every 4 frames from 1000 and wraps after 120000, so frame 40 gives 1010. Neither reaches zero,
// which sets them apart from sector padding.
int16_t cdPatternSample(int64_t frame, int channel) {
    if (channel == 0)
        return static_cast<int16_t>(16000 + std::lround(12000 * std::sin(2 * M_PI * frame / 441.0)));
    return static_cast<int16_t>(1000 + (frame / 4) % 30000);
}

std::string writeBinCue(const std::string& directory, const std::string& name, int64_t frames) {
    std::vector<uint8_t> pcm;
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) put16(pcm, static_cast<uint16_t>(cdPatternSample(f, c)));
    size_t sector = 2352;
    // A CD audio sector holds 2352 bytes, or 588 stereo frames. 600 frames take 2400 bytes and are
    // filled with zeros to 4704.
    pcm.resize((pcm.size() + sector - 1) / sector * sector, 0);
    writeFileBytes(directory + "/" + name + ".bin", pcm);
    // The sheet names the .bin without a directory, so the two files must stay side by side.
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    std::string cuePath = directory + "/" + name + ".cue";
    writeFileBytes(cuePath, std::vector<uint8_t>(cue.begin(), cue.end()));
    return cuePath;
}

// A length beyond the current end makes the file longer, filled with zeros.
void truncateFile(const std::string& path, int64_t bytes) {
    if (::truncate(path.c_str(), bytes) != 0) throw std::runtime_error("truncate " + path);
}

// Overwrites a stretch with pseudorandom bytes; the same seed gives the same damage. The file
// keeps its size, as the stretch is clipped at the end. offset must not be negative.
void corruptFile(const std::string& path, int64_t offset, int64_t length, uint32_t seed) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    // The shift-and-xor generator would stay at zero forever, so seed 0 is replaced by 1.
    uint32_t state = seed ? seed : 1;
    for (int64_t i = offset; i < offset + length && i < static_cast<int64_t>(bytes.size()); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(state);
    }
    writeFileBytes(path, bytes);
}

// A file that can't be opened gives an empty vector, not an exception.
std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Old content is dropped, so a shorter fixture leaves no tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace fixtures
