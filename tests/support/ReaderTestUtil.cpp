#include "ReaderTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
}

// The limit is tested after a whole piece is stored, so bytes can end up longer than maxBytes. In
// that case lastResult is the positive result of the last read, which sets it apart from 0 for a
// time-out.
DecodedAudio decodeAll(CAVFileReader& reader, int64_t maxBytes, int maxErrors, int timeoutMs) {
    DecodedAudio out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int idle = 0;
    while (Clock::now() < deadline) {
        int type = 0;
        int64_t timestamp = 0, duration = 0;
        uint8_t* data = nullptr;
        int size = 0;
        int result = reader.readFrame(&type, &timestamp, &duration, &data, &size);
        if (result == -5) {
            out.lastResult = -5;
            return out;
        }
        if (result == -1) {
            out.errors++;
            // With maxErrors 0 the first -1 ends the loop; with 2 the third one does, and errors
            // is then 3.
            if (out.errors > maxErrors) {
                out.lastResult = -1;
                return out;
            }
            continue;
        }
        if (result > 0 && type == 1 && data && size > 0) {
            idle = 0;
            out.offsets.push_back(out.bytes.size());
            out.timestamps.push_back(timestamp);
            out.bytes.insert(out.bytes.end(), data, data + size);
            if (maxBytes >= 0 && static_cast<int64_t>(out.bytes.size()) >= maxBytes) {
                out.lastResult = result;
                return out;
            }
        } else if (++idle > 1000) {
            // Nothing queued yet (read-ahead reader): let the other thread run.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    out.lastResult = 0;
    return out;
}

// Unlike decodeAll, the first -1 ends the run, and only a result of 0 leads to a sleep.
DecodedAudio readAllRaw(CAVFileReader& reader, int timeoutMs) {
    DecodedAudio out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        int type = 0, size = 0, key = 0;
        int64_t timestamp = 0, duration = 0;
        uint8_t* data = nullptr;
        int result = reader.readRawPacket(&type, &timestamp, &duration, &data, &size, &key);
        if (result == -5) {
            out.lastResult = -5;
            return out;
        }
        if (result == -1) {
            out.errors++;
            out.lastResult = -1;
            return out;
        }
        if (result > 1 && type == 1 && data) {
            out.offsets.push_back(out.bytes.size());
            out.timestamps.push_back(timestamp);
            out.bytes.insert(out.bytes.end(), data, data + size);
        } else if (result == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    return out;
}

int64_t locatePattern(const std::vector<int32_t>& samples, const fixtures::PcmSpec& spec,
                      int outBits, int64_t from, int64_t to) {
    if (from < 0) from = 0;
    int64_t frames = static_cast<int64_t>(samples.size()) / spec.channels;
    // At most 16 frames are compared, so a match proves the start only; the caller must check what
    // follows.
    if (frames > 16) frames = 16;
    if (frames == 0) return -1;
    // The whole window has to fit in the pattern: with 100 pattern frames and 16 compared, the
    // last n tried is 84.
    for (int64_t n = from; n < to && n + frames <= spec.frames; ++n) {
        std::vector<int32_t> expect = fixtures::expectedSamples(spec, outBits, n, frames);
        if (std::equal(expect.begin(), expect.end(), samples.begin())) return n;
    }
    return -1;
}

void expectSeekLanded(const std::vector<int32_t>& samples, const fixtures::PcmSpec& spec, double seconds) {
    // Before the seek: the file from its first frame; after it: from `seconds` on.
    int64_t frames = static_cast<int64_t>(samples.size() / 2);
    auto full = fixtures::expectedSamples(spec, 32);
    int64_t prefix = 0;
    // Count the leading stereo frames that equal the start of the pattern; the first mismatch is
    // taken as the seek point.
    while (prefix < frames && samples[2 * prefix] == full[2 * prefix] &&
           samples[2 * prefix + 1] == full[2 * prefix + 1])
        ++prefix;
    ASSERT_GT(prefix, 0);
    // Output that matches to its end shows no jump, so the seek had no visible effect.
    ASSERT_LT(prefix, frames);
    std::vector<int32_t> rest(samples.begin() + 2 * prefix, samples.end());
    int64_t landed = locatePattern(rest, spec, 32, 0, spec.frames);
    ASSERT_GE(landed, 0);
    // The tolerance is in frames: at 48000 Hz, 0.05 s allows 2400 frames either way.
    EXPECT_NEAR(static_cast<double>(landed), seconds * spec.sampleRate, spec.sampleRate * 0.05);
    EXPECT_TRUE(rest == fixtures::expectedSamples(spec, 32, landed, spec.frames - landed));
}

std::vector<int32_t> captureSamples(const std::string& capture) {
    size_t n = capture.size() / 8 * 8;
    while (n >= 8 && capture.compare(n - 8, 8, std::string(8, '\0')) == 0) n -= 8;
    return fixtures::unpackSamples(reinterpret_cast<const uint8_t*>(capture.data()), n, 32);
}

void expectRangePlayed(const std::vector<int32_t>& samples, const fixtures::PcmSpec& spec, int startMs,
                       int endMs, double toleranceSeconds) {
    ASSERT_GT(samples.size(), 8u);
    int64_t first = locatePattern(samples, spec, 32, 0, spec.frames);
    ASSERT_GE(first, 0) << "the output holds none of the pattern";
    const double rate = spec.sampleRate;
    EXPECT_NEAR(static_cast<double>(first), startMs * rate / 1000, rate * toleranceSeconds);
    int64_t frames = static_cast<int64_t>(samples.size() / 2);
    EXPECT_TRUE(samples == fixtures::expectedSamples(spec, 32, first, frames));
    EXPECT_NEAR(static_cast<double>(first + frames), endMs * rate / 1000, rate * toleranceSeconds);
}
