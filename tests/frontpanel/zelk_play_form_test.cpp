// sanitizer: no-thread the player's events reach the screen through queued Qt signals
// The service-backed now-playing screen against the scripted service: what
// it sends for files, CUE and audio-CD tracks, the rate label, the format it
// stores in the cache (and when it must not), the volume before the service
// told it, pause, resume, mute, the start-up checks, the reconnection, what
// an outage of the service leaves in the log, and the screen going while
// records arrive.
#include "DeviceSettings.h"
#include "FakeControlService.h"
#include "FakePlayFormHost.h"
#include "FrontPanelTestUtil.h"
#include "LogCapture.h"
#include "LoopbackServer.h"
#include "MediaConvert.h"
#include "MediaLibFixture.h"
#include "MediaLibraryMgr.h"
#include "ZelkPlayForm.h"
#include "ZelkPlayer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryFile>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

// What the process writes to standard output (the TCP client's printf and
// puts lines) while the object lives. A failure reported meanwhile lands in
// the capture too: it is copied to standard error at the end.
class StdoutCapture {
public:
    StdoutCapture()
    {
        if (!file_.open())
            return;
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (saved_ >= 0)
            dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        if (::testing::Test::HasFailure()) {
            const QByteArray captured = text();
            std::fprintf(stderr, "--- standard output of the test ---\n%s\n", captured.constData());
        }
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    bool ok() const { return saved_ >= 0; }
    QByteArray text()
    {
        std::fflush(stdout);
        QFile in(file_.fileName());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

int countLinesWith(const QStringList& lines, const char* text)
{
    int n = 0;
    for (const QString& line : lines)
        n += line.contains(QLatin1String(text)) ? 1 : 0;
    return n;
}

Json::Value body(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    Json::Value v(Json::objectValue);
    for (const auto& [key, value] : members)
        v[key] = value;
    return v;
}

class ZelkPlayFormTest : public MediaLibTest {
protected:
    void SetUp() override
    {
        applyPlayMode(0);
        settingVolume = 40;
        board_.mkdirs("storage/USB1");
    }
    void TearDown() override { form.reset(); }

    void start(bool answerRegister = true)
    {
        service.setAnswerRegister(answerRegister);
        form.reset(new ZelkPlayForm(nullptr, service.port()));
        ASSERT_TRUE(service.waitForCmd("register"));
        if (answerRegister) {
            ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerIdle; }, 20000));
            // The play mode goes out from the GUI thread after the registration.
            ASSERT_TRUE(processEventsUntil([&] { return service.count("setPlayMode") > 0; }, 20000));
        }
    }

    // Sends a frame, then a marker the worker handles after it; waits for
    // the marker (so everything the frame caused on the worker is done).
    void sendAndSettle(const std::string& cmd, const Json::Value& message)
    {
        const int before = host.eventCount(2, 0);
        ASSERT_TRUE(service.sendFrame(cmd, message));
        ASSERT_TRUE(service.sendFrame("notify", body({{"msg", "play_error"}, {"source-client", "marker"}})));
        ASSERT_TRUE(processEventsUntil([&] { return host.eventCount(2, 0) > before; }, 20000));
    }

    ListData fileEntry(const std::string& relative)
    {
        board_.write(relative, "audio");
        ListData d;
        d.url = QString::fromStdString("/" + relative);
        d.id = QString::fromStdString(MediaItemId(d.url.toStdString(), false, 0));
        d.title = QStringLiteral("Song");
        d.artist = QStringLiteral("Artist");
        d.album = QStringLiteral("Album");
        d.itemClass = QLatin1String(itemclass::kMusicFile);
        d.sampleRate = 44100;
        d.bitsPerSample = 16;
        return d;
    }

    std::string lastPlayFile()
    {
        auto play = service.waitForCmd("play");
        return play ? (*play)["file"].asString() : std::string("<no play>");
    }

    FakePlayFormHost host;
    FakeControlService service;
    std::unique_ptr<ZelkPlayForm> form;
};

} // namespace

TEST_F(ZelkPlayFormTest, PlaysFilesCueAndAudioCdTracksWithTheirRanges)
{
    start();
    ListData file = fileEntry("storage/USB1/a.flac");
    ListData cue = fileEntry("storage/USB1/album.flac");
    cue.isCueTrack = 1;
    cue.start = 60;
    cue.end = 120;
    board_.write("storage/audioCD/Track01.cdda", "SECTOR:750-1500\nTITLE:Disc Song\n");
    ListData cd = fileEntry("storage/audioCD/Track01.cdda");
    board_.write("storage/audioCD/Track01.cdda", "SECTOR:750-1500\nTITLE:Disc Song\n");
    cd.title.clear();
    ListData badCd = fileEntry("storage/audioCD/Track02.cdda");
    badCd.start = 3;
    badCd.end = 9;

    struct Case {
        ListData entry;
        std::string file;
        int start, end;
        std::string title;
    } cases[] = {
        {file, board("/storage/USB1/a.flac"), 0, -1, "Song"},
        {cue, board("/storage/USB1/album.flac"), 60000, 120000, "Song"},
        {cd, "/dev/sr0", 10000, 30000, "Disc Song"},
        {badCd, "/dev/sr0", 3000, 9000, "Song"},
    };
    for (const Case& c : cases) {
        form->setPlaylist({c.entry}, 0);
        auto play = service.waitForCmd("play");
        ASSERT_TRUE(play);
        EXPECT_EQ((*play)["file"].asString(), c.file);
        EXPECT_EQ((*play)["start"].asInt(), c.start) << c.file;
        EXPECT_EQ((*play)["end"].asInt(), c.end) << c.file;
        EXPECT_EQ((*play)["title"].asString(), c.title);
        EXPECT_EQ((*play)["albumArtUrl"].asString(), "");
        // What is stored keeps the board path.
        EXPECT_EQ(form->requestedUrl(), c.entry.url);
        EXPECT_EQ(form->playPhase(), 1);
    }
}

TEST_F(ZelkPlayFormTest, MissingFileAndUnregisteredClientSendNothing)
{
    start(false);
    ListData gone = fileEntry("storage/USB1/gone.flac");
    ::unlink(board("/storage/USB1/gone.flac").c_str());
    form->setPlaylist({gone}, 0);
    EXPECT_EQ(host.eventCount(1, 0), 1);
    ASSERT_EQ(host.messages().size(), 1u);
    EXPECT_TRUE(host.messages()[0].contains(QStringLiteral("file not exists")));

    ListData there = fileEntry("storage/USB1/there.flac");
    EXPECT_EQ(form->playUrl(there.url, 0, -1), -1); // still registering
    EXPECT_EQ(form->playPhase(), 0);
    EXPECT_EQ(service.count("play"), 0u);
}

TEST_F(ZelkPlayFormTest, RateLabelTable)
{
    start();
    struct Case {
        int rate, bits;
        const char* text;
    } cases[] = {
        {66, 1, "64/DSD"},        {64, 1, "64/DSD"},      {130, 1, "128/DSD"},
        {256, 1, "256/DSD"},      {514, 1, "512/DSD"},    {1024, 1, "1024/DSD"},
        {2048, 1, "1/2.0 KHZ"},   {44100, 16, "16/44.1 KHZ"}, {96000, 24, "24/96.0 KHZ"},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        sendAndSettle("query", body({{"State", 5}, {"SampleRate", c.rate}, {"BitsPerSample", c.bits},
                                     {"file", "/elsewhere/x.dsf"}}));
        form->nowPlaying();
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        form->rateLabel(buffer, 31);
        EXPECT_STREQ(buffer, c.text) << c.rate;
        char small[16];
        std::memset(small, 'x', sizeof small);
        form->rateLabel(small, 15);
        EXPECT_EQ(small[0], 'x');
    }
}

TEST_F(ZelkPlayFormTest, StoresTheFormatOnlyForItsOwnOpenSource)
{
    CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
    ASSERT_EQ(mgr->openDatabases(), 0);
    ListData song = fileEntry("storage/USB1/song.wav");
    CMediaItemExt row;
    toMediaItem(&song, &row);
    ASSERT_EQ(mgr->metadataCache()->writeMediaItem(&row), 0);
    auto stored = [&] {
        CMediaItemExt item;
        EXPECT_EQ(mgr->metadataCache()->readMediaItem(song.id.toStdString(), &item), 0);
        return std::make_pair(item.SampleRate, item.bitsPerSample);
    };

    start();
    form->setPlaylist({song}, 0);
    const std::string real = board("/storage/USB1/song.wav");
    ASSERT_EQ(lastPlayFile(), real);
    ASSERT_TRUE(service.sendFrame("notify", body({{"msg", "open_music_completed"}, {"source-client", "device_app"},
                                                  {"file", real}, {"SampleRate", 96000}, {"BitsPerSample", 24}})));
    ASSERT_TRUE(processEventsUntil([&] { return !host.started().empty(); }, 20000));
    EXPECT_STREQ(host.started()[0].url, "/storage/USB1/song.wav");
    EXPECT_EQ(host.started()[0].isLocal, 1);
    EXPECT_EQ(form->isPlaying(), 1);

    const Json::Value untouched[] = {
        body({{"State", 1}}),                                                        // idle: nothing open
        body({{"State", 5}, {"PlayType", 4}, {"SampleRate", 48000}, {"BitsPerSample", 24}, {"file", real}}), // AirPlay
        body({{"State", 5}, {"SampleRate", 48000}, {"BitsPerSample", 24}, {"file", "/other/file.wav"}}),
        body({{"State", 5}, {"SampleRate", 48000}, {"BitsPerSample", 0}, {"file", real}}),
        body({{"State", 1}, {"SampleRate", 48000}, {"BitsPerSample", 24}, {"file", real}}), // stopped
    };
    for (const Json::Value& record : untouched) {
        sendAndSettle("query", record);
        form->nowPlaying();
        EXPECT_EQ(stored(), std::make_pair(44100, 16)) << record.toStyledString();
    }
    ASSERT_TRUE(service.sendFrame("query", body({{"State", 5}, {"SampleRate", 96000}, {"BitsPerSample", 24}, {"file", real}})));
    ASSERT_TRUE(processEventsUntil([&] {
        return form->player()->GetState() == kPlayerPlaying && form->player()->GetSampleRate() == 96000;
    }, 20000));
    form->nowPlaying();
    ASSERT_TRUE(processEventsUntil([&] { return stored() == std::make_pair(96000, 24); }, 20000));
    EXPECT_EQ(form->playlist[0].sampleRate, 96000);
    EXPECT_EQ(form->playlist[0].bitsPerSample, 24);
    // Stopping leaves the stored format alone.
    form->stop();
    ASSERT_TRUE(service.waitForCmd("stop"));
    sendAndSettle("query", body({{"State", 1}}));
    form->nowPlaying();
    EXPECT_EQ(stored(), std::make_pair(96000, 24));
}

TEST_F(ZelkPlayFormTest, StartOfAStoppedOwnRequestDoesNotBringTheScreenBack)
{
    start();
    ListData song = fileEntry("storage/USB1/song.wav");
    form->setPlaylist({song}, 0);
    ASSERT_TRUE(service.waitForCmd("play"));
    // The person stops before the service reported the start.
    form->stop();
    ASSERT_TRUE(service.waitForCmd("stop"));
    const std::string real = board("/storage/USB1/song.wav");
    ASSERT_TRUE(service.sendFrame("notify", body({{"msg", "open_music_completed"}, {"source-client", "device_app"},
                                                  {"file", real}})));
    // Another client's start afterwards still counts; the stale one came
    // first, so once this one arrived the other would have too.
    ASSERT_TRUE(service.sendFrame("notify", body({{"msg", "open_music_completed"}, {"source-client", "phone"},
                                                  {"file", "/other.flac"}})));
    ASSERT_TRUE(processEventsUntil([&] { return !host.started().empty(); }, 20000));
    EXPECT_EQ(host.started().size(), 1u);
}

TEST_F(ZelkPlayFormTest, VolumeIsTakenOnlyOnceAStatusRecordCarriedIt)
{
    start();
    form->nowPlaying();
    EXPECT_EQ(settingVolume, 40);
    EXPECT_EQ(form->volume(), 40);
    // The records right after the play mode may carry the old volume; the
    // client takes the third.
    for (int i = 0; i < 3; ++i)
        sendAndSettle("query", body({{"State", 1}, {"volume", 30}}));
    ASSERT_EQ(form->player()->GetVolume(), 30);
    form->nowPlaying();
    EXPECT_EQ(settingVolume, 30);
    EXPECT_EQ(form->volume(), 30);
}

TEST_F(ZelkPlayFormTest, PauseResumeAndMuteFollowWhatWasSent)
{
    start();
    ASSERT_TRUE(service.sendFrame("query", body({{"State", 5}, {"file", "/x.flac"}})));
    ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerPlaying; }, 20000));
    // Resume while playing: the play key moves on to the next entry.
    form->resumePlay();
    EXPECT_EQ(host.eventCount(2, 1), 1);
    EXPECT_EQ(service.count("play"), 0u);

    form->pausePlay();
    ASSERT_TRUE(service.waitForCmd("pause"));
    EXPECT_EQ(form->paused, 1);
    EXPECT_EQ(host.eventCount(5, 0), 1);
    // Paused already: a second pause is not sent and changes nothing.
    form->pausePlay();
    EXPECT_EQ(service.count("pause"), 1u);

    // The service reports the pause; now resume goes out.
    ASSERT_TRUE(service.sendFrame("query", body({{"State", 4}, {"file", "/x.flac"}})));
    ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerPaused; }, 20000));
    form->resumePlay();
    auto resume = service.waitForCmd("play"); // resume is "play" with type 0
    ASSERT_TRUE(resume);
    EXPECT_EQ((*resume)["type"].asInt(), 0);
    EXPECT_EQ(form->paused, 0);
    EXPECT_EQ(host.eventCount(6, 0), 1);

    for (int expected : {1, 0, 1}) {
        form->toggleMute();
        auto mute = service.waitForCmd("mute");
        ASSERT_TRUE(mute);
        EXPECT_EQ((*mute)["value"].asInt(), expected);
        EXPECT_EQ(form->muted, expected);
    }
}

TEST_F(ZelkPlayFormTest, StartUpChecksBringPlaybackForwardAndReconnectionRunsThemAgain)
{
    start();
    // The restore waits for the first status record: it finds the service
    // playing while the screen is hidden.
    EXPECT_TRUE(host.restores().empty());
    ASSERT_TRUE(service.sendFrame("query", body({{"State", 5}, {"file", "/elsewhere/y.flac"}, {"title", "Other"}})));
    ASSERT_TRUE(processEventsUntil([&] { return host.started().size() == 1 && host.restores().size() == 1; }, 20000));
    EXPECT_STREQ(host.started()[0].title, "Other");
    EXPECT_TRUE(host.restores()[0]); // busy: the last entry is selected, not played
    EXPECT_EQ(form->autoPlayPhase(), 3);
    // Later records do so only for AirPlay.
    sendAndSettle("query", body({{"State", 5}, {"file", "/elsewhere/y.flac"}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.started().size(), 1u);
    sendAndSettle("query", body({{"State", 5}, {"PlayType", 4}}));
    ASSERT_TRUE(processEventsUntil([&] { return host.started().size() == 2; }, 20000));
    EXPECT_EQ(host.restores().size(), 1u);

    // The connection goes: the one-second timer reconnects and registers;
    // the next first record finds the service idle.
    service.dropClient();
    ASSERT_TRUE(processEventsUntil([&] { return service.count("register") >= 2; }, 30000));
    ASSERT_TRUE(processEventsUntil([&] { return form->autoPlayPhase() == 2; }, 20000));
    EXPECT_EQ(service.connections(), 2);
    ASSERT_TRUE(service.sendFrame("query", body({{"State", 1}})));
    ASSERT_TRUE(processEventsUntil([&] { return host.restores().size() == 2; }, 20000));
    EXPECT_FALSE(host.restores()[1]);
}

// While the service is down the screen's timer tries every second; the log
// says once that the service cannot be reached (or went away) and once that
// it is back, whatever the number of attempts between.
TEST_F(ZelkPlayFormTest, ServiceOutageIsLoggedOnceAndItsEndOnce)
{
    nettest::ClosedPort down;
    StdoutCapture out;
    ASSERT_TRUE(out.ok());
    LogCapture log;
    form.reset(new ZelkPlayForm(nullptr, down.port()));
    CZelkPlayer* player = form->player();
    ASSERT_TRUE(processEventsUntil([&] { return player->ReconnectsWhileAway() >= 2; }, 30000));
    const int stdoutBefore = out.text().count('\n');
    const int logBefore = LogCapture::captured().size();
    ASSERT_TRUE(processEventsUntil([&] { return player->ReconnectsWhileAway() >= 6; }, 30000));
    EXPECT_EQ(out.text().count('\n'), stdoutBefore) << out.text().constData();
    EXPECT_EQ(LogCapture::captured().size(), logBefore) << LogCapture::captured().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(countLinesWith(LogCapture::captured(), "cannot be reached"), 1);
    EXPECT_EQ(countLinesWith(LogCapture::captured(), "error,will reconnect"), 1);

    // The service comes up: one line says so, and the diagnostics of the
    // next connection are printed again.
    player->SetServer("127.0.0.1", service.port());
    ASSERT_TRUE(processEventsUntil([&] { return !player->IsServiceAway(); }, 30000));
    EXPECT_EQ(countLinesWith(LogCapture::captured(), "playback service is back"), 1);
    ASSERT_TRUE(processEventsUntil([&] { return player->GetState() == kPlayerIdle; }, 30000));

    // It goes away once more (and is found again at once): one line each.
    service.dropClient();
    ASSERT_TRUE(processEventsUntil([&] {
        return countLinesWith(LogCapture::captured(), "playback service is back") == 2;
    }, 30000)) << LogCapture::captured().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(countLinesWith(LogCapture::captured(), "playback service went away"), 1);
    EXPECT_EQ(countLinesWith(LogCapture::captured(), "socket is closed"), 1);
    ASSERT_TRUE(processEventsUntil([&] { return player->GetState() == kPlayerIdle; }, 30000));
    form.reset();
    EXPECT_TRUE(out.text().contains("debug: TcpClient begin pthread_join")) << "quiet only while away";
}

TEST_F(ZelkPlayFormTest, IdleScreenLeavesWhenCurrent)
{
    start();
    host.setCurrent(true);
    sendAndSettle("query", body({{"State", 1}}));
    ASSERT_TRUE(processEventsUntil([&] { return host.leaves() >= 1; }, 30000));
}

// The screen goes while the worker is busy with status records and play
// notifications, each of which reads the client through the screen: the
// worker must be joined before the screen lets go of the client.
TEST_F(ZelkPlayFormTest, ScreenDestroyedWhileRecordsArrive)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        start();
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            const Json::Value status = body({{"State", 5}, {"file", "/elsewhere/y.flac"}, {"title", "Other"}});
            const Json::Value playing = body({{"msg", "playing"}, {"file", "/elsewhere/y.flac"}});
            while (!stop) {
                if (!service.sendFrame("query", status) || !service.sendFrame("notify", playing))
                    std::this_thread::yield();
            }
        });
        ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerPlaying; }, 20000));
        form.reset();
        stop = true;
        flood.join();
    }
}
