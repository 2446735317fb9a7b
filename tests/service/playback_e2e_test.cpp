// Playback end to end: the real Sonvera binary with the board library's
// stand-in, a real client on the control connection, audio files made here.
// What the stand-in captured is compared with the files bit for bit.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "ControlClient.h"
#include "KorvelStandIn.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"

using fixtures::PcmSpec;

#include <unistd.h>

namespace {

// Time limit in milliseconds handed to each single wait, not to a whole case, so a case with
// several waits may take longer in total.
constexpr int kWaitMs = 30000;

class PlaybackE2eTest : public ::testing::Test {
protected:
    // The board library and the environment have to be in place before start(), because a process
    // gets its environment when it is launched. The port is asked for after that. A failed ASSERT
    // here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(InstallKorvel(service.boardRoot()));
        service.setEnv("KORVEL_SPEED", speed());
        service.setEnv("PLAYLIST_PATH", playlists.path());
        ASSERT_TRUE(service.start()) << service.describe();
        ASSERT_TRUE(client.connect(service.port())) << service.describe();
        ASSERT_TRUE(client.registerClient("e2e")) << service.describe();
    }
    void TearDown() override {
        client.close();
        // A case may have stopped the service itself, or SetUp may have failed before it ran; a
        // second stop is then left out. The record is checked after the stop so that calls made
        // during shutdown are included.
        if (service.running()) {
            EXPECT_EQ(service.stop(), 0) << service.describe();
        }
        // Whatever the case did, the board never had data outside play.
        EXPECT_TRUE(NoBoardFaults(record()));
    }
    // Called from SetUp and not from a constructor, so the override of a subclass takes effect.
    virtual const char* speed() { return "0"; }

    // Built anew from the output directory at each call, which lets a case look at it during play
    // and TearDown look at it after the service has ended.
    KorvelRecord record() const { return KorvelRecord(KorvelOutputDir(service.boardRoot())); }

    std::string wav(const std::string& name, const PcmSpec& spec) {
        std::string path = media.file(name);
        fixtures::writeWav(path, spec);
        return path;
    }

    // Sends "play" and returns its result (-100 without a reply).
    int play(const std::string& file, int type = 1, int start = 0, int end = -1) {
        // The defaults stand for one file played whole: type 1, start 0 and end -1 for no end. The
        // cases also use type 3 for a playlist and type 0 to resume. The client name is the one
        // registered in SetUp.
        Json::Value body(Json::objectValue);
        body["type"] = type;
        body["file"] = file;
        body["start"] = start;
        body["end"] = end;
        body["client-name"] = "e2e";
        // -101 means the command could not be sent, which keeps it apart from -100, where it was
        // sent but no reply came in time.
        if (!client.send("play", body)) return -101;
        auto reply = client.waitForCmd("play", kWaitMs);
        if (!reply) return -100;
        // A result of 0 means that the command was accepted, not that the file can be played: a
        // missing file also gets 0, and its failure follows as a play_error notification.
        return (*reply)["result"].asInt();
    }

    // Positions of the notifications with these "msg" values among what was
    // received, in order of arrival.
    std::vector<std::string> notifications() const {
        // Reads the client's whole list of received messages, so notifications that an earlier
        // wait has already matched are still counted. Replies to commands are left out by the
        // "cmd" test.
        std::vector<std::string> out;
        for (const Json::Value& v : client.received()) {
            if (v["cmd"].asString() == "notify" && v.isMember("msg")) out.push_back(v["msg"].asString());
        }
        return out;
    }

    // Replaces the whole settings file, so the other two settings are written along with it. The
    // service is already running when the cases call this, so they count on the value being picked
    // up after start-up, before the next play.
    void writeDigitOut(int value) {
        service.board().write("root/zelk/setting.conf",
                              "autoplay 0\ndigitout " + std::to_string(value) + "\nvolume 70\n");
    }

    // Members are destroyed in reverse order, so the client and the service go before the
    // directories whose files the service may have open.
    ScratchDir media;
    ScratchDir playlists;
    ServiceHarness service;
    ControlClient client;
};

TEST_F(PlaybackE2eTest, PlaysAGeneratedFileBitForBitWithItsNotificationsInOrder) {
    // Sample rate, channels, bits and frames: 44100 frames at 44100 Hz is one second of stereo.
    PcmSpec spec{44100, 2, 16, 44100};
    std::string path = wav("song.wav", spec);
    ASSERT_EQ(play(path), 0) << service.describe();
    ASSERT_TRUE(client.waitForNotify("open_music_completed", kWaitMs)) << service.describe();
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    // Comparing the whole list also catches a repeated or an additional notification, which the
    // three waits above would let through.
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{"open_music_completed", "playing", "play_completed"}));
    // The output is 32 bits wide whatever the file has, so the expected samples are asked for at
    // 32 bits. One second of stereo makes 88200 values, and a different length fails the
    // comparison too.
    auto samples = captureSamples(record().capture());
    EXPECT_TRUE(samples == fixtures::expectedSamples(spec, 32)) << "capture differs from the file";

    // The open notification carries the status of the open file.
    for (const Json::Value& v : client.received()) {
        // Replies without "msg" read as an empty text on a const Json::Value, so they are skipped
        // here without being altered.
        if (v["msg"].asString() != "open_music_completed") continue;
        EXPECT_EQ(v["file"].asString(), path);
        EXPECT_EQ(v["isPlaying"].asInt(), 1);
        EXPECT_EQ(v["SampleRate"].asInt(), 44100);
        EXPECT_EQ(v["BitsPerSample"].asInt(), 16);
    }
}

TEST_F(PlaybackE2eTest, TwoPlaysInARowRenderBothFiles) {
    // Half a second each, with different rates and depths, so the second play cannot succeed on
    // the output settings left by the first.
    PcmSpec a{44100, 2, 16, 22050}, b{96000, 2, 24, 48000};
    std::string first = wav("a.wav", a), second = wav("b.wav", b);
    ASSERT_EQ(play(first), 0);
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    // Both plays append to one capture. Its size after the first completion is the border: 22050
    // frames * 2 channels * 4 bytes = 176400. Data of the first file arriving later would end up
    // in the second half and fail there.
    size_t before = record().capture().size();
    ASSERT_EQ(play(second), 0);
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    std::string all = record().capture();
    EXPECT_TRUE(captureSamples(all.substr(0, before)) == fixtures::expectedSamples(a, 32));
    EXPECT_TRUE(captureSamples(all.substr(before)) == fixtures::expectedSamples(b, 32));
    auto freq = record().calls("devSetFreq");
    // One frequency call per play is expected, in play order. The size is asserted first because
    // the lines below index into the list.
    ASSERT_EQ(freq.size(), 2u);
    EXPECT_EQ(freq[0].num("freq"), 44100);
    EXPECT_EQ(freq[1].num("freq"), 96000);
}

TEST_F(PlaybackE2eTest, AudioCdDriveIsTheBoardsDevice) {
    // "/dev/sr0" is looked up under the board root, where a CD image stands
    // in for the drive.
    const int64_t frames = 44100;
    std::string cue = fixtures::writeBinCue(media.path(), "disc", frames);
    service.board().mkdirs("dev");
    // The link must exist before the play command, as the service opens the path when asked to
    // play it.
    ASSERT_EQ(symlink(cue.c_str(), service.board().file("dev/sr0").c_str()), 0);
    ASSERT_EQ(play("/dev/sr0"), 0) << service.describe();
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{"open_music_completed", "playing", "play_completed"}));
    // The render takes 32-bit samples: the disc's 16-bit samples in the top
    // half. A CD track starts a little after 0, so find where the capture
    // begins on the disc, then check every sample from there.
    std::vector<int32_t> got = captureSamples(record().capture());
    // Guarantees at least 1000 stereo frames, so the 16-frame probes below stay inside the
    // capture.
    ASSERT_GE(got.size(), 2000u);
    // Compares count frames from the beginning of the capture with the disc from frame first on.
    // The shift drops the low 16 bits and leaves the disc's sample with its sign. The caller must
    // keep count within got.size() / 2, as nothing is checked here.
    auto matchesAt = [&](int64_t first, size_t count) {
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c)
                if ((got[i * 2 + c] >> 16) != fixtures::cdPatternSample(first + static_cast<int64_t>(i), c))
                    return false;
        return true;
    };
    // Sixteen frames are enough to propose a starting point; the full comparison below is what
    // confirms it. If no frame fits, first reaches frames and the assertion fails.
    int64_t first = 0;
    while (first < frames && !matchesAt(first, 16)) ++first;
    ASSERT_LT(first, frames) << "the capture holds none of the disc's audio";
    // Takes the shorter of what was captured and what the disc holds after first, so neither side
    // is read past its end.
    size_t rendered = std::min(got.size() / 2, static_cast<size_t>(frames - first));
    EXPECT_TRUE(matchesAt(first, rendered)) << "from disc frame " << first;
}

TEST_F(PlaybackE2eTest, CueRangeInTheAddressPlaysOnlyItsSlice) {
    PcmSpec spec{44100, 2, 16, 44100 * 2};
    std::string path = wav("cue.wav", spec);
    // play() keeps its own start of 0 and end of -1, so the range can come from nowhere but the
    // address.
    ASSERT_EQ(play(path + "?cue_start=500&cue_end=1500"), 0);
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    expectRangePlayed(captureSamples(record().capture()), spec, 500, 1500, 0.05);
}

TEST_F(PlaybackE2eTest, DsdDirectWhenDigitOutAsksForIt) {
    writeDigitOut(0);
    std::string path = media.file("direct.dsf");
    // 4096 * 30 = 122880 bytes per channel, a whole number of the 4096-byte blocks in which DSF
    // stores each channel.
    const int64_t perChannel = 4096 * 30;
    fixtures::writeDsf(path, 2, perChannel);
    ASSERT_EQ(play(path), 0);
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    std::string capture = record().capture();
    int64_t stored = fixtures::dsfBytesPerChannel(perChannel);
    // At least, not exactly: the capture may be longer than the audio, and the loop below compares
    // just the stored part. It also keeps the indexing inside the capture.
    ASSERT_GE(static_cast<int64_t>(capture.size()), 2 * stored);
    for (int64_t i = 0; i < stored; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            // The output alternates one byte per channel, so byte i of channel ch sits at 2 * i +
            // ch.
            uint8_t byte = static_cast<uint8_t>(capture[2 * i + ch]);
            uint8_t source = fixtures::patternDsdByte(i, ch);
            // DSF keeps the earliest bit lowest and the board takes it highest, so each byte is
            // mirrored: 0x01 becomes 0x80, and 0x06 becomes 0x60.
            uint8_t reversed = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (source & (1 << bit)) reversed |= 0x80 >> bit;
            // ASSERT ends the case at the first wrong byte; otherwise one misplaced byte could
            // print a failure for each of the 245760 bytes.
            ASSERT_EQ(byte, reversed) << "byte " << i << " channel " << ch;
        }
    }
    auto freq = record().calls("devSetFreq");
    ASSERT_EQ(freq.size(), 1u);
    // The DSD64 bit rate, 64 * 44100. This is the visible sign that the bits went out unconverted.
    EXPECT_EQ(freq[0].num("freq"), 2822400);
}

TEST_F(PlaybackE2eTest, DsdConvertedToPcmOtherwise) {
    writeDigitOut(1);
    std::string path = media.file("pcm.dsf");
    fixtures::writeDsf(path, 2, 4096 * 30);
    ASSERT_EQ(play(path), 0);
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    auto freq = record().calls("devSetFreq");
    ASSERT_EQ(freq.size(), 1u);
    // 2822400 / 32 = 88200: a PCM rate in place of the bit rate shows that a conversion took
    // place. The samples themselves are not compared, just required to exist.
    EXPECT_EQ(freq[0].num("freq"), 88200);
    EXPECT_FALSE(captureSamples(record().capture()).empty());
}

TEST_F(PlaybackE2eTest, MissingCorruptAndTooShortFilesEndInPlayError) {
    std::string garbage = media.write("garbage.flac", std::string(3000, 'x'));
    std::string shortFile = wav("short.wav", {44100, 2, 16, 4410});
    // Thirty bytes is less than the usual 44-byte WAV header, so the file breaks off before any
    // audio.
    fixtures::truncateFile(shortFile, 30);
    for (const std::string& path : {media.file("missing.wav"), garbage, shortFile}) {
        ASSERT_EQ(play(path), 0) << path;
        // Waiting for each error before the next play keeps the three failures apart, so the count
        // below can be exactly three.
        ASSERT_TRUE(client.waitForNotify("play_error", kWaitMs)) << path << service.describe();
    }
    auto all = notifications();
    EXPECT_EQ(std::count(all.begin(), all.end(), "play_error"), 3);
    // Still playing afterwards.
    PcmSpec spec{44100, 2, 16, 4410};
    ASSERT_EQ(play(wav("fine.wav", spec)), 0);
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
}

TEST_F(PlaybackE2eTest, PlaylistOfMissingEntriesEndsInExactlyOnePlayError) {
    std::string list = "#EXTM3U\n";
    // The entries are well-formed paths in a directory that exists; just the files are absent, so
    // the list itself can be read and each entry fails at opening.
    for (int i = 0; i < 3; ++i) list += media.file("gone-" + std::to_string(i) + ".flac") + "\n";
    playlists.write("missing.m3u", list);
    ASSERT_EQ(play("/playlist/missing.m3u", 3), 0) << service.describe();
    ASSERT_TRUE(client.waitForNotify("play_error", kWaitMs)) << service.describe();
    // The error notification alone does not show that the service has given up on the list; this
    // line in its output does. Counting before it could miss errors still to come.
    ASSERT_TRUE(service.waitForOutput("play fails too many times", kWaitMs)) << service.describe();
    // Nothing more follows the cut-off.
    client.collectFor(800);
    auto all = notifications();
    EXPECT_EQ(std::count(all.begin(), all.end(), "play_error"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "open_music_completed"), 0);
    // The service keeps answering.
    ASSERT_TRUE(client.send("getVolume"));
    auto reply = client.waitForCmd("getVolume", kWaitMs);
    ASSERT_TRUE(reply) << service.describe();
    EXPECT_EQ((*reply)["result"].asInt(), 0);
    PcmSpec spec{44100, 2, 16, 4410};
    ASSERT_EQ(play(wav("after.wav", spec)), 0);
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
}

// Paced at real speed: the music is still playing when the test acts.
class PacedPlaybackE2eTest : public PlaybackE2eTest {
protected:
    const char* speed() override { return "1"; }
};

TEST_F(PacedPlaybackE2eTest, SigtermWhilePlayingEndsTheServiceCleanly) {
    // Twenty seconds of audio at real speed leaves ample time for the signal to arrive in the
    // middle of play.
    PcmSpec spec{44100, 2, 16, 44100 * 20};
    ASSERT_EQ(play(wav("long.wav", spec)), 0);
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    // "playing" may arrive before much data has gone out. Three recorded writes make sure that the
    // stop interrupts a running transfer and that the capture is not empty.
    ASSERT_TRUE(record().waitFor([](const std::vector<KorvelCall>& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const KorvelCall& c) {
                   return c.name == "devWriteSdioData";
               }) >= 3;
    })) << service.describe();
    EXPECT_EQ(service.stop(), 0) << service.describe();
    // With the service no longer running, TearDown leaves out its own stop.
    EXPECT_FALSE(service.running());
    // What was rendered before the end is the start of the file.
    auto samples = captureSamples(record().capture());
    ASSERT_FALSE(samples.empty());
    // How far play got varies from run to run, so the length is taken from the capture: half the
    // values are frames, compared from frame 0.
    EXPECT_TRUE(samples == fixtures::expectedSamples(spec, 32, 0, samples.size() / 2));
}

TEST_F(PacedPlaybackE2eTest, StopWhilePlayingIsAnsweredAndTheOutputIsReleased) {
    PcmSpec spec{44100, 2, 16, 44100 * 20};
    ASSERT_EQ(play(wav("stopme.wav", spec)), 0);
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    ASSERT_TRUE(client.send("stop"));
    auto reply = client.waitForCmd("stop", kWaitMs);
    ASSERT_TRUE(reply) << service.describe();
    EXPECT_EQ((*reply)["result"].asInt(), 0);
    // The reply to "stop" is not taken as proof that the output was released; the board's own call
    // is waited for.
    ASSERT_TRUE(record().waitForCall("devStopPlay")) << service.describe();
    auto all = notifications();
    // An interrupted play must not look finished to the client, which could otherwise not tell the
    // two apart.
    EXPECT_EQ(std::count(all.begin(), all.end(), "play_completed"), 0);
}

// Four times real speed: long enough to act while it plays, short enough to
// play to the end.
class FastPlaybackE2eTest : public PlaybackE2eTest {
protected:
    const char* speed() override { return "4"; }
};

// The predicate sees the calls recorded so far and holds once at least count of them are data
// writes. The cast makes the signed result of count_if comparable with count.
bool waitForWrites(const KorvelRecord& record, size_t count) {
    return record.waitFor([count](const std::vector<KorvelCall>& calls) {
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [](const KorvelCall& c) {
                   return c.name == "devWriteSdioData";
               })) >= count;
    });
}

TEST_F(FastPlaybackE2eTest, PauseAndResumeLoseAndRepeatNothing) {
    // Twelve seconds at four times real speed last about three, long enough to pause on the way.
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    ASSERT_EQ(play(wav("pause.wav", spec)), 0);
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    // Pausing after five writes puts the break inside the audio, where lost or repeated data would
    // show.
    ASSERT_TRUE(waitForWrites(record(), 5)) << service.describe();
    ASSERT_TRUE(client.send("pause"));
    auto paused = client.waitForCmd("pause", kWaitMs);
    ASSERT_TRUE(paused) << service.describe();
    EXPECT_EQ((*paused)["result"].asInt(), 0);
    ASSERT_TRUE(record().waitForCall("devPausePlay")) << service.describe();
    // Resume: "play" with type 0.
    EXPECT_EQ(play("", 0), 0) << service.describe();
    // Both board calls are checked, because a service that ignored the pause and simply played on
    // would also deliver a complete capture.
    ASSERT_TRUE(record().waitForCall("devResumePlay")) << service.describe();
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();
    auto samples = captureSamples(record().capture());
    // One frame dropped or played twice shifts the samples after it and changes the length, so
    // plain equality over the 529200 frames covers both faults.
    EXPECT_TRUE(samples == fixtures::expectedSamples(spec, 32)) << "audio lost or repeated";
}

TEST_F(FastPlaybackE2eTest, SeekLandsWhereAsked) {
    PcmSpec spec{44100, 2, 16, 44100 * 12};
    ASSERT_EQ(play(wav("seek.wav", spec)), 0);
    ASSERT_TRUE(client.waitForNotify("playing", kWaitMs)) << service.describe();
    ASSERT_TRUE(waitForWrites(record(), 5)) << service.describe();
    Json::Value body(Json::objectValue);
    // Milliseconds from the start, which is the 6.0 seconds checked at the end: the middle of the
    // twelve-second file, well ahead of what has played after a few writes.
    body["position"] = 6000;
    ASSERT_TRUE(client.send("seek", body));
    ASSERT_TRUE(client.waitForNotify("seek_completed", kWaitMs)) << service.describe();
    // Play has to run to its end before the capture is read, so that the audio after the seek is
    // in it.
    ASSERT_TRUE(client.waitForNotify("play_completed", kWaitMs)) << service.describe();

    expectSeekLanded(captureSamples(record().capture()), spec, 6.0);
}

}  // namespace
