// The playback engine for real: media reader, ring buffer, FPGA render and
// the board library's stand-in. What reaches the stand-in's capture is
// compared with the file's samples bit for bit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "KorvelStandIn.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "audio/FpgaRender.h"
#include "engine/HiFiMusicPlayer.h"
#include "media/Metadata.h"
#include "plugin/MediaSourcePlugin.h"
#include "plugin/PluginMgr.h"
#include "reader/AVFileReaderExt.h"

using fixtures::PcmSpec;

namespace {

constexpr int kWaitMs = 30000;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Records the engine's events and answers them the way the controller does:
// Play on buffer-ready, stop on the end and on errors.
class EventRecorder : public IMessageHandler {
public:
    explicit EventRecorder(CHiFiMusicPlayer* engine) : engine_(engine) {}

    void onPlayerMessage(int code, int a, int b) override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            events_.push_back({code, a});
        }
        if (code == 257 && autoPlay) engine_->Play();
        if ((code == 258 || code == -1) && autoStop) engine_->stop();
        if (onEvent) onEvent(code, a);
        cv_.notify_all();
    }

    std::vector<int> codes() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<int> out;
        for (auto& e : events_) out.push_back(e.first);
        return out;
    }
    int count(int code) {
        auto all = codes();
        return static_cast<int>(std::count(all.begin(), all.end(), code));
    }
    int lastArg(int code) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->first == code) return it->second;
        return 12345;
    }
    bool waitFor(int code, int times = 1, int timeoutMs = kWaitMs) {
        return waitUntil([&] { return count(code) >= times; }, timeoutMs);
    }
    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
    }

    bool autoPlay = true;
    bool autoStop = true;
    std::function<void(int, int)> onEvent;

private:
    CHiFiMusicPlayer* engine_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<int, int>> events_;
};

// The stand-in board under a private board root.
class Board {
public:
    explicit Board(const ScratchDir& dir, const char* speed = "0")
        : root_(dir.mkdirs("board")),
          rootEnv_("BOARD_ROOT", root_),
          outEnv_("KORVEL_OUTPUT_DIR", dir.mkdirs("korvel")),
          speedEnv_("KORVEL_SPEED", speed),
          record_(dir.file("korvel")) {
        EXPECT_TRUE(InstallKorvel(root_));
    }
    std::vector<uint8_t> capture() const {
        std::string bytes = record_.capture();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    std::string log() const {
        return ScratchDir::exists(record_.logPath()) ? ScratchDir::read(record_.logPath()) : "";
    }
    const KorvelRecord& record() const { return record_; }

private:
    std::string root_;
    ScopedEnv rootEnv_, outEnv_, speedEnv_;
    KorvelRecord record_;
};

// Trailing zero bytes are the padding of the last transfer.
std::vector<uint8_t> stripPadding(std::vector<uint8_t> bytes, size_t unit) {
    size_t n = bytes.size();
    while (n >= unit) {
        bool zero = true;
        for (size_t i = n - unit; i < n; ++i) zero = zero && bytes[i] == 0;
        if (!zero) break;
        n -= unit;
    }
    bytes.resize(n);
    return bytes;
}

std::vector<int32_t> captureSamples(const std::vector<uint8_t>& capture) {
    auto body = stripPadding(capture, 8);
    return fixtures::unpackSamples(body.data(), body.size(), 32);
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        board = std::make_unique<Board>(dir, speed());
        engine = std::make_unique<CHiFiMusicPlayer>();
        events = std::make_unique<EventRecorder>(engine.get());
        ASSERT_EQ(engine->init(), 0);
        engine->setMessageHandler(events.get());
    }
    void TearDown() override {
        if (engine) {
            engine->setMessageHandler(nullptr);
            engine->stop();
            engine->uninit();
        }
        engine.reset();
    }
    virtual const char* speed() { return "0"; }

    std::string wav(const std::string& name, const PcmSpec& spec) {
        std::string path = dir.file(name);
        fixtures::writeWav(path, spec);
        return path;
    }
    // Plays to the end and returns the samples captured.
    std::vector<int32_t> playToEnd(const std::string& path, int startMs = 0, int endMs = -1) {
        EXPECT_EQ(engine->open(path, startMs, endMs), 1);
        EXPECT_TRUE(events->waitFor(258)) << "no end of play";
        EXPECT_TRUE(waitUntil([&] { return engine->getState() == 1; }));
        return captureSamples(board->capture());
    }

    ScratchDir dir;
    std::unique_ptr<Board> board;
    std::unique_ptr<CHiFiMusicPlayer> engine;
    std::unique_ptr<EventRecorder> events;
};

struct PcmCase {
    const char* name;
    PcmSpec spec;
    bool flac;
};

class EnginePcmTest : public EngineTest, public ::testing::WithParamInterface<PcmCase> {};

TEST_P(EnginePcmTest, RendersEverySampleBitForBit) {
    const PcmCase& c = GetParam();
    std::string path = dir.file(std::string(c.name) + (c.flac ? ".flac" : ".wav"));
    if (c.flac) {
        ASSERT_TRUE(fixtures::writeFlac(path, c.spec));
    } else {
        fixtures::writeWav(path, c.spec);
    }
    auto samples = playToEnd(path);
    auto expected = fixtures::expectedSamples(c.spec, 32);
    ASSERT_EQ(samples.size(), expected.size());
    EXPECT_TRUE(samples == expected) << "capture differs from the file";
    EXPECT_EQ(events->codes(), (std::vector<int>{256, 257, 258}));
    auto freq = board->record().calls("devSetFreq");
    ASSERT_EQ(freq.size(), 1u);
    EXPECT_EQ(freq[0].num("freq"), c.spec.sampleRate);
    EXPECT_EQ(engine->getOutputOwner(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EnginePcmTest,
    ::testing::Values(PcmCase{"wav16_44k", {44100, 2, 16, 44100}, false},
                      PcmCase{"wav24_96k", {96000, 2, 24, 96000}, false},
                      PcmCase{"flac16_44k", {44100, 2, 16, 44100}, true},
                      PcmCase{"flac24_48k", {48000, 2, 24, 36000}, true},
                      // Longer than the cache time: playback starts before the end.
                      PcmCase{"wav16_long", {44100, 2, 16, 44100 * 5}, false}),
    [](const ::testing::TestParamInfo<PcmCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ReportsFormatWhileOpen) {
    PcmSpec spec{96000, 2, 24, 96000 * 2};
    std::string path = wav("fmt.wav", spec);
    events->autoPlay = false;
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(events->waitFor(257));
    EXPECT_EQ(engine->getState(), 2);
    EXPECT_TRUE(engine->isOpened());
    EXPECT_EQ(engine->getSampleRate(), 96000);
    EXPECT_EQ(engine->getChannels(), 2);
    EXPECT_EQ(engine->getBitsPerSample(), 24);
    EXPECT_NEAR(engine->getDuration(), 2000.0, 1.0);
    EXPECT_EQ(engine->getUrl(), path);
    EXPECT_EQ(engine->getOutputOwner(), "HiFiMusicPlayer");
    // The threshold is the cache time's worth of 32-bit stereo output.
    EXPECT_EQ(engine->getCacheThreshold(), 3500u * 96000 * 8 / 1000);
    engine->stop();
    EXPECT_EQ(engine->getState(), 1);
    EXPECT_FALSE(engine->isOpened());
    EXPECT_EQ(engine->getSampleRate(), 44100);
    EXPECT_EQ(engine->getBitsPerSample(), 32);
    EXPECT_EQ(engine->getOutputOwner(), "");
}

TEST_F(EngineTest, TagsVolumeAndMuteReachTheirTargets) {
    std::string path = dir.file("tags.wav");
    fixtures::writeWav(path, {44100, 2, 16, 44100}, {{"INAM", "Night Song"}, {"IART", "Quartet"}});
    events->autoPlay = false;
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(events->waitFor(256));
    ASSERT_NE(engine->getMetadata(), nullptr);
    EXPECT_EQ(engine->getMetadata()->getTitle(), "Night Song");
    EXPECT_EQ(engine->getMetadata()->getArtist(), "Quartet");

    engine->setVolume(40);
    EXPECT_EQ(engine->getVolume(), 40);
    engine->setMute(1);
    EXPECT_TRUE(engine->isMuted());
    engine->setMute(0);
    EXPECT_FALSE(engine->isMuted());
    // Volume 40 is 196 on the curve: attenuation 255 - 196.
    auto volume = board->record().calls("devSetVolume");
    ASSERT_FALSE(volume.empty());
    EXPECT_EQ(volume.back().num("attenuation"), 59);
    auto mute = board->record().calls("devSetMute");
    ASSERT_EQ(mute.size(), 2u);
    EXPECT_EQ(mute[0].num("mute"), 1);
    EXPECT_EQ(mute[1].num("mute"), 0);

    engine->stop();
    EXPECT_EQ(engine->getMetadata()->getTitle(), "");
}

TEST_F(EngineTest, RangeRendersOnlyItsSlice) {
    PcmSpec spec{44100, 2, 16, 44100 * 2};
    std::string path = wav("range.wav", spec);
    auto samples = playToEnd(path, 500, 1500);
    ASSERT_GT(samples.size(), 8u);
    int64_t first = locatePattern(samples, spec, 32, 0, spec.frames);
    ASSERT_GE(first, 0) << "capture is not the file's audio";
    // The reader starts at (or within 50 ms of) the range start; the end
    // falls on the first packet that reaches the end time.
    EXPECT_NEAR(static_cast<double>(first), 22050.0, 44100 * 0.05);
    int64_t frames = static_cast<int64_t>(samples.size() / 2);
    auto expected = fixtures::expectedSamples(spec, 32, first, frames);
    EXPECT_TRUE(samples == expected) << "slice is not contiguous";
    EXPECT_LE(first + frames, 66150 + 44100 / 10);
    EXPECT_GE(first + frames, 66150 - 44100 / 10);
}

TEST_F(EngineTest, RangeDurationAndPositionAreRelativeToItsStart) {
    PcmSpec spec{44100, 2, 16, 44100 * 3};
    std::string path = wav("rel.wav", spec);
    events->autoPlay = false;
    ASSERT_EQ(engine->open(path, 1000, 2500), 1);
    ASSERT_TRUE(events->waitFor(257));
    EXPECT_DOUBLE_EQ(engine->getDuration(), 1500.0);
    EXPECT_DOUBLE_EQ(engine->getPosition(), 0.0);
    engine->stop();
    ASSERT_EQ(engine->open(path, 1000, -1), 1);
    ASSERT_TRUE(events->waitFor(257, 2));
    EXPECT_NEAR(engine->getDuration(), 2000.0, 1.0);
}

struct DsdCase {
    const char* name;
    int bitRate;
    int code;
};

class EngineDsdDirectTest : public EngineTest, public ::testing::WithParamInterface<DsdCase> {};

TEST_P(EngineDsdDirectTest, InterleavesAndBitReversesLsbFirstPlanar) {
    const DsdCase& c = GetParam();
    std::string path = dir.file(std::string(c.name) + ".dsf");
    const int64_t perChannel = 4096 * 40;
    fixtures::writeDsf(path, 2, perChannel, c.bitRate);
    engine->setOutputMode(1);
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(events->waitFor(256));
    EXPECT_TRUE(engine->isDsdDirect());
    EXPECT_EQ(engine->getFormatCode(), c.code);
    EXPECT_EQ(engine->getSampleRate(), c.code);
    ASSERT_TRUE(events->waitFor(258));
    auto capture = stripPadding(board->capture(), 2);
    int64_t stored = fixtures::dsfBytesPerChannel(perChannel);
    ASSERT_EQ(static_cast<int64_t>(capture.size()), 2 * stored);
    size_t mismatches = 0;
    for (int64_t i = 0; i < stored && mismatches < 5; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            uint8_t want = kBitReverseTable[fixtures::patternDsdByte(i, ch)];
            if (capture[2 * i + ch] != want) {
                ++mismatches;
                ADD_FAILURE() << "byte " << i << " channel " << ch;
            }
        }
    }
    auto freq = board->record().calls("devSetFreq");
    ASSERT_EQ(freq.size(), 1u);
    EXPECT_EQ(freq[0].num("freq"), c.bitRate);
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineDsdDirectTest,
                         ::testing::Values(DsdCase{"dsd64", 2822400, 66},
                                           DsdCase{"dsd128", 5644800, 130}),
                         [](const ::testing::TestParamInfo<DsdCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(EngineTest, DsdDirectMsbFirstPassesBytesUnchanged) {
    std::string path = dir.file("dsd64.dff");
    const int64_t perChannel = 4096 * 30;
    fixtures::writeDff(path, 2, perChannel);
    engine->setOutputMode(1);
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(events->waitFor(258));
    auto capture = stripPadding(board->capture(), 2);
    ASSERT_EQ(static_cast<int64_t>(capture.size()), 2 * perChannel);
    for (int64_t i = 0; i < perChannel; ++i) {
        ASSERT_EQ(capture[2 * i], fixtures::patternDsdByte(i, 0)) << i;
        ASSERT_EQ(capture[2 * i + 1], fixtures::patternDsdByte(i, 1)) << i;
    }
}

TEST_F(EngineTest, DsdToPcmRendersWhatTheReaderDecodesAt88200) {
    std::string path = dir.file("pcm.dsf");
    fixtures::writeDsf(path, 2, 4096 * 40);
    engine->setOutputMode(2);
    events->autoPlay = false;
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(events->waitFor(257));
    EXPECT_FALSE(engine->isDsdDirect());
    EXPECT_EQ(engine->getSampleRate(), 88200);
    EXPECT_EQ(engine->getFormatCode(), 88200);
    engine->Play();
    ASSERT_TRUE(events->waitFor(258));

    CAVFileReaderExt reader;
    ASSERT_EQ(reader.init(), 0);
    reader.setSupportSampleRate(768000, 32000);
    ASSERT_EQ(reader.openFile(path.c_str(), 0.0), 0);
    reader.setOutputFormat(88200, 2, 32);
    reader.selectStreams(1);
    DecodedAudio decoded = decodeAll(reader);
    reader.closeFile();
    ASSERT_EQ(decoded.lastResult, -5);
    auto capture = board->capture();
    ASSERT_GE(capture.size(), decoded.bytes.size());
    EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.end(), capture.begin()));
    for (size_t i = decoded.bytes.size(); i < capture.size(); ++i) ASSERT_EQ(capture[i], 0) << i;
    auto freq = board->record().calls("devSetFreq");
    ASSERT_EQ(freq.size(), 1u);
    EXPECT_EQ(freq[0].num("freq"), 88200);
}

TEST_F(EngineTest, MissingCorruptAndShortFilesReportOneError) {
    std::string missing = dir.file("missing.wav");
    std::string garbage = dir.file("garbage.wav");
    std::vector<uint8_t> noise(4096);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
    fixtures::writeFileBytes(garbage, noise);
    std::string shortFile = wav("short.wav", {44100, 2, 16, 4410});
    fixtures::truncateFile(shortFile, 20);
    std::string empty = dir.file("empty.flac");
    fixtures::writeFileBytes(empty, {});
    std::string silent = wav("noframes.wav", {44100, 2, 16, 0});

    for (const std::string& path : {missing, garbage, shortFile, empty, silent}) {
        events->clear();
        ASSERT_EQ(engine->open(path, 0, -1), 1) << path;
        ASSERT_TRUE(events->waitFor(-1)) << path;
        ASSERT_TRUE(waitUntil([&] { return engine->getState() == 1; })) << path;
        // A source that opens but yields no audio reports its open first.
        auto codes = events->codes();
        EXPECT_EQ(events->count(-1), 1) << path;
        EXPECT_EQ(codes.back(), -1) << path;
        EXPECT_EQ(events->count(257), 0) << path;
        EXPECT_EQ(events->count(258), 0) << path;
        EXPECT_EQ(events->lastArg(-1), 0);
        EXPECT_TRUE(engine->isNotLoading());
    }
    // The engine still plays afterwards.
    events->clear();
    PcmSpec spec{44100, 2, 16, 8820};
    auto samples = playToEnd(wav("ok.wav", spec));
    EXPECT_TRUE(samples == fixtures::expectedSamples(spec, 32));
}

TEST(EngineOutput, RateTheBoardRefusesFailsTheOpenOnce) {
    ScratchDir dir;
    ScopedEnv refuse("KORVEL_REFUSE_FREQ", "44100");
    Board board(dir);
    CHiFiMusicPlayer engine;
    EventRecorder events(&engine);
    ASSERT_EQ(engine.init(), 0);
    engine.setMessageHandler(&events);
    std::string path = dir.file("refused.wav");
    fixtures::writeWav(path, {44100, 2, 16, 4410});
    ASSERT_EQ(engine.open(path, 0, -1), 1);
    ASSERT_TRUE(events.waitFor(-1));
    ASSERT_TRUE(waitUntil([&] { return engine.getState() == 1; }));
    EXPECT_EQ(events.codes(), std::vector<int>{-1});
    EXPECT_EQ(engine.getOutputOwner(), "");
    // Another rate still plays.
    PcmSpec ok{48000, 2, 16, 4800};
    std::string other = dir.file("accepted.wav");
    fixtures::writeWav(other, ok);
    events.clear();
    ASSERT_EQ(engine.open(other, 0, -1), 1);
    ASSERT_TRUE(events.waitFor(258));
    EXPECT_TRUE(captureSamples(board.capture()) == fixtures::expectedSamples(ok, 32));
    engine.setMessageHandler(nullptr);
    engine.uninit();
}

TEST_F(EngineTest, SecondOpenWhileLoadingIsRefusedAndTheNextPlays) {
    PcmSpec a{44100, 2, 16, 22050}, b{48000, 2, 24, 24000};
    std::string first = wav("a.wav", a);
    std::string second = wav("b.wav", b);
    ASSERT_EQ(engine->open(first, 0, -1), 1);
    int again = engine->open(second, 0, -1);
    if (again == 0) {
        // Refused while loading, or in a wrong state once opened.
        ASSERT_TRUE(events->waitFor(258));
    } else {
        FAIL() << "second open accepted while the first was pending";
    }
    ASSERT_TRUE(waitUntil([&] { return engine->getState() == 1; }));
    auto firstCapture = captureSamples(board->capture());
    EXPECT_TRUE(firstCapture == fixtures::expectedSamples(a, 32));

    size_t before = board->capture().size();
    ASSERT_EQ(engine->open(second, 0, -1), 1);
    ASSERT_TRUE(events->waitFor(258, 2));
    auto all = board->capture();
    std::vector<uint8_t> tail(all.begin() + before, all.end());
    EXPECT_TRUE(captureSamples(tail) == fixtures::expectedSamples(b, 32));
    EXPECT_EQ(events->codes(), (std::vector<int>{256, 257, 258, 256, 257, 258}));
}

TEST_F(EngineTest, OpenIsRefusedWhileAnotherOwnerHoldsTheOutput) {
    CAudioRender* render = engine->getAudioRender();
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->lock("airplay"), 0);
    EXPECT_EQ(engine->open(wav("x.wav", {44100, 2, 16, 4410}), 0, -1), 0);
    EXPECT_EQ(render->getOwner(), "airplay");
    EXPECT_EQ(render->getLockCount(), 1u);
    EXPECT_EQ(engine->getState(), 1);
    render->unlock("airplay");
}

TEST_F(EngineTest, PlayInAWrongStateReportsMinusTwo) {
    engine->Play();
    ASSERT_TRUE(events->waitFor(-1));
    EXPECT_EQ(events->lastArg(-1), -2);
    EXPECT_EQ(engine->getState(), 1);
}

TEST_F(EngineTest, StopAndSeekAreIgnoredWhenNothingPlays) {
    engine->stop();
    engine->seek(1000);
    engine->pause();
    EXPECT_EQ(engine->getState(), 1);
    EXPECT_EQ(engine->getPosition(), 0.0);
    EXPECT_EQ(engine->getDuration(), 0.0);
}

TEST_F(EngineTest, CloseFromAnotherThreadGoesThroughTheReadThread) {
    PcmSpec spec{44100, 2, 16, 44100 * 4};
    events->autoPlay = false;
    ASSERT_EQ(engine->open(wav("close.wav", spec), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(257));
    engine->closeMusicFile();
    EXPECT_EQ(engine->getState(), 1);
    EXPECT_FALSE(engine->isOpened());
    ASSERT_TRUE(waitUntil([&] { return engine->getOutputOwner().empty(); }));
}

TEST_F(EngineTest, CacheThresholdStaysReachableInTheRing) {
    ScopedEnv cache("LOCAL_CACHE_TIME", "600000");
    PcmSpec spec{44100, 2, 16, 4410};
    events->autoPlay = false;
    ASSERT_EQ(engine->open(wav("big.wav", spec), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(257));
    EXPECT_LE(engine->getCacheThreshold(),
              static_cast<uint32_t>(CHiFiMusicPlayer::kRingBufferBytes - 131072));
    EXPECT_GT(engine->getCacheThreshold(), 30000000u);
}

TEST(EngineThread, RealTimeSchedulingFallsBackWithoutPrivilege) {
    // A child without privilege (the unprivileged user): the read thread
    // still starts, with the default scheduling.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_RTPRIO, &none);
        int code = 0;
        {
            CHiFiMusicPlayer engine;
            if (engine.init() != 0) code = 4;
            else if (engine.isRealtime()) code = 5;
            else if (!engine.isReadThreadRunning() || engine.getState() != 1) code = 6;
            engine.uninit();
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(EngineCacheTime, EnvironmentValuesAndDefaults) {
    struct Case {
        const char* local;
        const char* network;
        int localMs, networkMs;
    } cases[] = {
        {nullptr, nullptr, 3500, 6000}, {"1200", "9000", 1200, 9000}, {"0", "-5", 3500, 6000},
        {"abc", "", 3500, 6000},        {"1", "1", 1, 1},
    };
    for (const Case& c : cases) {
        ScopedEnv local("LOCAL_CACHE_TIME", c.local ? c.local : "");
        ScopedEnv network("NETWORK_CACHE_TIME", c.network ? c.network : "");
        if (!c.local) unsetenv("LOCAL_CACHE_TIME");
        if (!c.network) unsetenv("NETWORK_CACHE_TIME");
        EXPECT_EQ(CHiFiMusicPlayer::cacheTimeMs("/music/a.flac"), c.localMs);
        EXPECT_EQ(CHiFiMusicPlayer::cacheTimeMs("/dev/sr0"), c.localMs);
        EXPECT_EQ(CHiFiMusicPlayer::cacheTimeMs("HTTP://host/a.mp3"), c.networkMs);
        EXPECT_EQ(CHiFiMusicPlayer::cacheTimeMs("smb://nas/a.flac"), c.networkMs);
    }
}

TEST(EngineDsd, FormatCodesAndBitReversal) {
    struct Case {
        const char* name;
        int rate;
        int code;
    } cases[] = {
        {"dsd_msbf", 352800, 64},          {"DSD_MSBF_PLANAR", 705600, 128},
        {"dsd_msbf", 1411200, 256},        {"dsd_msbf", 2822400, 512},
        {"dsd_msbf", 5644800, 1024},       {"dsd_msbf", 12345, 64},
        {"dsd_lsbf_planar", 352800, 66},   {"dsd_lsbf", 705600, 130},
        {"dsd_lsbf", 1411200, 258},        {"dsd_lsbf_planar", 2822400, 514},
        {"dsd_lsbf", 5644800, 1026},       {"dsd_lsbf", 1, 66},
        {"flac", 352800, 64},
    };
    for (const Case& c : cases) {
        FormatRecord record;
        record.sampleRate = c.rate;
        strncpy(record.name, c.name, sizeof(record.name) - 1);
        EXPECT_EQ(dsdFormatCode(&record), c.code) << c.name << " " << c.rate;
    }
    EXPECT_EQ(kBitReverseTable[0x00], 0x00);
    EXPECT_EQ(kBitReverseTable[0x01], 0x80);
    EXPECT_EQ(kBitReverseTable[0x02], 0x40);
    EXPECT_EQ(kBitReverseTable[0x03], 0xC0);
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (i & (1 << bit)) r |= 0x80 >> bit;
        ASSERT_EQ(kBitReverseTable[i], r) << i;
    }
    EXPECT_TRUE(isDsdFormatCode(64));
    EXPECT_TRUE(isDsdFormatCode(1026));
    EXPECT_FALSE(isDsdFormatCode(44100));
    EXPECT_FALSE(isDsdFormatCode(0));
}

// ---------------------------------------------------------------- paced playback

// Paced at real speed x 4, so that the tests can act while audio plays.
class PacedEngineTest : public EngineTest {
protected:
    const char* speed() override { return "4"; }
};

TEST_F(PacedEngineTest, PauseAndResumeLoseAndRepeatNothing) {
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    std::string path = wav("pause.wav", spec);
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getPosition() >= 500.0; }));
    engine->pause();
    ASSERT_EQ(engine->getState(), 4);
    double paused = engine->getPosition();
    EXPECT_LT(paused, 12000.0);
    // Paused: the position stays put.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(engine->getPosition() - paused, 60.0);
    engine->Play();
    EXPECT_EQ(engine->getState(), 5);
    ASSERT_TRUE(events->waitFor(258));
    auto samples = captureSamples(board->capture());
    EXPECT_TRUE(samples == fixtures::expectedSamples(spec, 32)) << "audio lost or repeated";
    EXPECT_EQ(events->codes(), (std::vector<int>{256, 257, 258}));
}

TEST_F(PacedEngineTest, SeekLandsWhereAsked) {
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    std::string path = wav("seek.wav", spec);
    ASSERT_EQ(engine->open(path, 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getPosition() >= 300.0; }));
    engine->seek(6000);
    ASSERT_TRUE(events->waitFor(261));
    ASSERT_TRUE(events->waitFor(257, 2));
    ASSERT_TRUE(waitUntil([&] { return engine->getState() != 2; }));
    EXPECT_GE(engine->getPosition(), 6000.0);
    ASSERT_TRUE(events->waitFor(258));
    EXPECT_EQ(events->codes(), (std::vector<int>{256, 257, 261, 257, 258}));

    expectSeekLanded(captureSamples(board->capture()), spec, 6.0);
}

TEST_F(PacedEngineTest, SeekWhilePausedResumesPlaying) {
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    ASSERT_EQ(engine->open(wav("pseek.wav", spec), 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getPosition() >= 200.0; }));
    engine->pause();
    ASSERT_EQ(engine->getState(), 4);
    engine->seek(10000);
    ASSERT_TRUE(events->waitFor(261));
    ASSERT_TRUE(waitUntil([&] { return engine->getState() == 5 || events->count(258) > 0; }));
    ASSERT_TRUE(events->waitFor(258));
}

TEST_F(PacedEngineTest, StopWhilePlayingEndsIdleAndReleasesTheOutput) {
    PcmSpec spec{44100, 2, 16, 44100 * 8};
    ASSERT_EQ(engine->open(wav("stop.wav", spec), 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getPosition() >= 200.0; }));
    engine->stop();
    EXPECT_EQ(engine->getState(), 1);
    ASSERT_TRUE(waitUntil([&] { return engine->getOutputOwner().empty(); }));
    EXPECT_EQ(events->count(258), 0);
    auto samples = captureSamples(board->capture());
    ASSERT_FALSE(samples.empty());
    auto expected = fixtures::expectedSamples(spec, 32, 0, samples.size() / 2);
    EXPECT_TRUE(samples == expected);
    // And it plays again.
    PcmSpec small{44100, 2, 16, 4410};
    events->clear();
    ASSERT_EQ(engine->open(wav("again.wav", small), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(258));
}

// ---------------------------------------------------------------- event delivery

TEST_F(EngineTest, ErrorHandlerMayStopAndOpenTheNextEntryOnTheEventThread) {
    // A playlist whose entries are all missing: the handler advances on the
    // engine's own thread, as the controller does, 20 times.
    std::atomic<int> failures{0};
    events->autoStop = false;
    events->onEvent = [&](int code, int) {
        if (code != -1) return;
        engine->stop();
        if (++failures < 20) {
            EXPECT_EQ(engine->open(dir.file("gone-" + std::to_string(failures.load()) + ".wav"), 0,
                                   -1),
                      1);
        }
    };
    ASSERT_EQ(engine->open(dir.file("gone-0.wav"), 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return failures.load() >= 20; }));
    ASSERT_TRUE(waitUntil([&] { return engine->isNotLoading(); }));
    EXPECT_EQ(events->count(-1), 20);
    // Still answering.
    events->onEvent = nullptr;
    events->autoStop = true;
    PcmSpec spec{44100, 2, 16, 4410};
    ASSERT_EQ(engine->open(wav("after.wav", spec), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(258));
}

TEST_F(EngineTest, EndHandlerMayOpenTheNextEntryOnTheRenderThread) {
    PcmSpec spec{44100, 2, 16, 4410};
    std::string a = wav("one.wav", spec);
    std::atomic<int> ends{0};
    events->onEvent = [&](int code, int) {
        if (code == 258 && ++ends < 3) {
            EXPECT_EQ(engine->open(a, 0, -1), 1);
        }
    };
    ASSERT_EQ(engine->open(a, 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return ends.load() >= 3; }));
    EXPECT_EQ(events->count(256), 3);
    auto samples = captureSamples(board->capture());
    auto one = fixtures::expectedSamples(spec, 32);
    // Each play ends with its padded last transfer; the first plays are whole.
    ASSERT_GE(samples.size(), one.size());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), samples.begin()));
}

// ---------------------------------------------------------------- source plugins

class FilePlugin : public CMediaSourcePlugin {
public:
    enum class Mode { Sync, Async, Fail, Never, Decline };
    FilePlugin(Mode mode, std::string target) : mode_(mode), target_(std::move(target)) {
        setName("files");
        setHost("track.test");
    }
    ~FilePlugin() override {
        if (worker_.joinable()) worker_.join();
    }
    int init() override { return 0; }
    int applyConfig() override { return 0; }
    int canHandle(const std::string&) override { return mode_ == Mode::Decline ? 0 : 1; }
    void uninit() override {
        if (worker_.joinable()) worker_.join();
    }
    int request(const std::string&) override { return 0; }
    int match(const std::string& address) override {
        return address.rfind("track.test", 0) == 0 ? 1 : 0;
    }
    int convert(const std::string& address, void* context, PluginCompletion callback) override {
        CMediaSourcePlugin::convert(address, context, callback);
        ++converts;
        switch (mode_) {
        case Mode::Sync: complete(0, target_.c_str()); break;
        case Mode::Async:
            worker_ = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                complete(0, target_.c_str());
            });
            break;
        case Mode::Fail: complete(-7, nullptr); break;
        default: break;
        }
        return 0;
    }
    std::atomic<int> converts{0};

private:
    Mode mode_;
    std::string target_;
    std::thread worker_;
};

struct PluginCase {
    const char* name;
    FilePlugin::Mode mode;
    bool plays;
};

class EnginePluginTest : public EngineTest, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(EnginePluginTest, ConvertsTheAddressBeforeOpening) {
    PcmSpec spec{44100, 2, 16, 4410};
    std::string path = wav("converted.wav", spec);
    auto* plugin = new FilePlugin(GetParam().mode, path);
    engine->getPluginMgr()->addPlugin(plugin);
    std::string address = "track.test/42";
    ASSERT_EQ(engine->open(address, 0, -1), 1);
    if (GetParam().plays) {
        ASSERT_TRUE(events->waitFor(258));
        EXPECT_TRUE(captureSamples(board->capture()) == fixtures::expectedSamples(spec, 32));
        EXPECT_EQ(engine->getUrl(), address);
    } else {
        ASSERT_TRUE(events->waitFor(-1));
        EXPECT_EQ(events->codes(), std::vector<int>{-1});
    }
    EXPECT_EQ(plugin->converts.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EnginePluginTest,
    ::testing::Values(PluginCase{"CompletesInsideConvert", FilePlugin::Mode::Sync, true},
                      PluginCase{"CompletesOnItsThread", FilePlugin::Mode::Async, true},
                      PluginCase{"ReportsFailure", FilePlugin::Mode::Fail, false}),
    [](const ::testing::TestParamInfo<PluginCase>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, PluginThatNeverAnswersIsAbandonedByStop) {
    auto* plugin = new FilePlugin(FilePlugin::Mode::Never, "");
    engine->getPluginMgr()->addPlugin(plugin);
    ASSERT_EQ(engine->open("track.test/7", 0, -1), 1);
    ASSERT_TRUE(waitUntil([&] { return plugin->converts.load() == 1; }));
    events->autoStop = false;
    engine->stop();
    EXPECT_EQ(engine->getState(), 1);
    // The stop returns with the open given up, so the next open is taken at once.
    EXPECT_TRUE(engine->isNotLoading());
    PcmSpec spec{44100, 2, 16, 4410};
    ASSERT_EQ(engine->open(wav("after.wav", spec), 0, -1), 1);
    ASSERT_TRUE(events->waitFor(256));
    // The abandoned open is silent: nothing before the next open's event.
    EXPECT_EQ(events->codes().front(), 256);
}

TEST_F(EngineTest, PluginThatNeverAnswersTimesOutAndALateAnswerIsIgnored) {
    PcmSpec spec{44100, 2, 16, 4410};
    std::string path = wav("late.wav", spec);
    auto* plugin = new FilePlugin(FilePlugin::Mode::Never, path);
    engine->getPluginMgr()->addPlugin(plugin);
    engine->setConvertTimeoutMs(300);
    ASSERT_EQ(engine->open("track.test/9", 0, -1), 1);
    ASSERT_TRUE(events->waitFor(-1));
    EXPECT_EQ(events->codes(), std::vector<int>{-1});
    ASSERT_TRUE(waitUntil([&] { return engine->isNotLoading(); }));
    // The answer after the time-out changes nothing.
    PluginConvertCallback(engine.get(), plugin, 0, path.c_str());
    ASSERT_TRUE(waitUntil([&] { return engine->getState() == 1; }));
    EXPECT_EQ(events->codes(), std::vector<int>{-1});
    EXPECT_EQ(board->capture().size(), 0u);
}

TEST_F(EngineTest, PluginWithoutContextIsIgnored) {
    EXPECT_EQ(PluginConvertCallback(nullptr, nullptr, 0, "x"), 0);
}

}  // namespace
