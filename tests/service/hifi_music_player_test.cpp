// The playback engine for real: media reader, ring buffer, FPGA render and
// the board library's stand-in. What reaches the stand-in's capture is
// compared with the file's samples bit for bit. Formats, ranges, DSD, bad
// files and the engine's states; paced playback, event handlers and source
// plugins are in hifi_music_player_control_test.cpp.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "EngineFixture.h"
#include "KorvelStandIn.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "audio/FpgaRender.h"
#include "engine/HiFiMusicPlayer.h"
#include "media/Metadata.h"
#include "reader/AVFileReaderExt.h"

using fixtures::PcmSpec;

namespace {

using namespace engine_fixture;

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

}  // namespace
