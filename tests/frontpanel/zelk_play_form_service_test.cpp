// sanitizer: no-thread the player's events reach the screen through queued Qt signals
// The service-backed now-playing screen against the real Sonvera with the
// FPGA library's stand-in: a playlist plays through by play mode, mute both
// ways, the cached format survives a stop, the volume is never 0 after the
// start, and a reconnection does not restart the running track.
#include "AudioFixtures.h"
#include "DeviceSettings.h"
#include "FakePlayFormHost.h"
#include "FrontPanelTestUtil.h"
#include "KorvelStandIn.h"
#include "LoopbackServer.h"
#include "MediaConvert.h"
#include "MediaLibraryMgr.h"
#include "ScratchDir.h"
#include "ServiceHarness.h"
#include "ZelkPlayForm.h"
#include "ZelkPlayer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 30000;

// A loopback relay to the service whose connections a test can cut, so the
// client loses its connection while the service plays on.
class CuttableRelay {
public:
    explicit CuttableRelay(int target) : target_(target), server_([this](int fd) { pump(fd); }) {}
    int port() const { return server_.port(); }
    void cut() { ++generation_; }

private:
    void pump(int client)
    {
        const int generation = generation_;
        const int up = socket(AF_INET, SOCK_STREAM, 0);
        if (up < 0 || !nettest::ConnectLoopback(up, target_)) {
            if (up >= 0)
                close(up);
            return;
        }
        char buffer[16384];
        bool open = true;
        while (open && !server_.stopping() && generation == generation_) {
            pollfd fds[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
            if (poll(fds, 2, 100) < 0)
                break;
            for (int i = 0; i < 2 && open; ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                open = n > 0 && nettest::SendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n));
            }
        }
        close(up);
    }

    int target_;
    std::atomic<int> generation_{0};
    nettest::TcpTestServer server_;
};

class ZelkServiceTest : public ::testing::Test {
protected:
    ZelkServiceTest() : boardEnv_("BOARD_ROOT", service.boardRoot()) {}

    void SetUp() override
    {
        applyPlayMode(0);
        settingVolume = 40;
        ASSERT_TRUE(InstallKorvel(service.boardRoot()));
        service.board().mkdirs("root/zelk");
        service.board().mkdirs("storage/USB1");
    }

    void TearDown() override
    {
        following = false;
        followed = nullptr;
        form.reset();
        CMediaLibraryMgr::release();
        if (service.running()) {
            EXPECT_EQ(service.stop(), 0) << service.describe();
        }
    }

    void startAll(int port = 0)
    {
        ASSERT_TRUE(service.start()) << service.describe();
        form.reset(new ZelkPlayForm(nullptr, port > 0 ? port : service.port()));
        followed = form.get();
        ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerIdle; }, kWaitMs))
            << service.describe();
        // The first status record after the registration ran the start-up check.
        ASSERT_TRUE(processEventsUntil([&] { return host.restores().size() == 1; }, kWaitMs));
    }

    // Plays the next entry by mode on the GUI thread after every own
    // completion, as the main window's tick does. A completion queued just
    // before `following` went off plays nothing when it is handled.
    void followCompletions()
    {
        following = true;
        // The worker reads the screen through `followed`, never the
        // unique_ptr the GUI thread resets; an event posted to the screen
        // goes with it (its destructor joins the worker first).
        host.onEvent = [this](int code, int value) {
            ZelkPlayForm* screen = followed.load();
            if (code == 2 && value == 1 && following && screen != nullptr)
                QMetaObject::invokeMethod(screen, [this, screen] {
                    if (following)
                        screen->playNextByMode();
                }, Qt::QueuedConnection);
        };
    }

    ListData wav(const std::string& name, int rate, int bits, double seconds)
    {
        const std::string relative = "storage/USB1/" + name;
        fixtures::writeWav(service.board().file(relative),
                           fixtures::pcm(rate, 2, bits, static_cast<int64_t>(rate * seconds)));
        ListData d;
        d.url = QString::fromStdString("/" + relative);
        d.id = QString::fromStdString(MediaItemId(d.url.toStdString(), false, 0));
        d.title = QString::fromStdString(name);
        d.artist = QStringLiteral("Test Artist");
        d.itemClass = QLatin1String(itemclass::kMusicFile);
        d.sampleRate = 44100;
        d.bitsPerSample = 16;
        return d;
    }

    std::vector<std::string> startedUrls() const
    {
        std::vector<std::string> urls;
        for (const NowPlayingInfo& info : host.started())
            urls.push_back(info.url);
        return urls;
    }

    KorvelRecord record() const { return KorvelRecord(KorvelOutputDir(service.boardRoot())); }

    ServiceHarness service;
    ScopedEnv boardEnv_;
    std::atomic<bool> following{false};
    std::atomic<ZelkPlayForm*> followed{nullptr};
    FakePlayFormHost host;
    std::unique_ptr<ZelkPlayForm> form;
};

} // namespace

TEST_F(ZelkServiceTest, PlaylistPlaysThroughAndAdvancesByMode)
{
    followCompletions();
    startAll();
    form->show(); // the OK key shows the screen as it starts the playlist
    const QList<ListData> list = {wav("a.wav", 44100, 16, 0.3), wav("b.wav", 48000, 16, 0.3),
                                  wav("c.wav", 44100, 24, 0.3)};

    // List once: every entry in order, then the screen leaves.
    applyPlayMode(3);
    form->setPlaylist(list, 0);
    ASSERT_TRUE(processEventsUntil([&] { return host.leaves() == 1; }, kWaitMs)) << service.describe();
    EXPECT_EQ(startedUrls(), (std::vector<std::string>{"/storage/USB1/a.wav", "/storage/USB1/b.wav",
                                                       "/storage/USB1/c.wav"}));
    EXPECT_EQ(host.eventCount(2, 1), 3);
    EXPECT_EQ(host.eventCount(2, 0), 0);

    // Loop all from the last entry wraps to the first.
    applyPlayMode(0);
    form->setPlaylist(list, 2);
    ASSERT_TRUE(processEventsUntil([&] { return host.started().size() >= 6; }, kWaitMs)) << service.describe();
    const std::vector<std::string> urls = startedUrls();
    EXPECT_EQ(urls[3], "/storage/USB1/c.wav");
    EXPECT_EQ(urls[4], "/storage/USB1/a.wav");
    EXPECT_EQ(urls[5], "/storage/USB1/b.wav");

    following = false;
    form->stopPlayback();
    ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerIdle; }, kWaitMs));
    QCoreApplication::processEvents();

    // Loop one repeats the entry.
    applyPlayMode(2);
    following = true;
    const size_t before = host.started().size();
    form->setPlaylist({list[1]}, 0);
    ASSERT_TRUE(processEventsUntil([&] { return host.started().size() >= before + 3; }, kWaitMs));
    for (size_t i = before + 1; i < host.started().size(); ++i)
        EXPECT_STREQ(host.started()[i].url, "/storage/USB1/b.wav");
    following = false;
    form->stopPlayback();
    EXPECT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerIdle; }, kWaitMs));
}

TEST_F(ZelkServiceTest, MuteBothWaysAndFormatKeptAfterStop)
{
    service.setEnv("KORVEL_SPEED", "1");
    startAll();
    CMediaLibraryMgr* mgr = CMediaLibraryMgr::getInstance();
    ASSERT_EQ(mgr->openDatabases(), 0);
    ListData track = wav("hires.wav", 96000, 24, 8);
    CMediaItemExt row;
    toMediaItem(&track, &row); // as the listing guessed it: 44100/16
    ASSERT_EQ(mgr->metadataCache()->writeMediaItem(&row), 0);
    auto stored = [&] {
        CMediaItemExt item;
        EXPECT_EQ(mgr->metadataCache()->readMediaItem(track.id.toStdString(), &item), 0);
        return std::make_pair(item.SampleRate, item.bitsPerSample);
    };

    form->setPlaylist({track}, 0);
    ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerPlaying; }, kWaitMs))
        << service.describe();
    ASSERT_TRUE(processEventsUntil([&] { return form->isPlaying() == 1; }, kWaitMs));
    ASSERT_TRUE(processEventsUntil([&] {
        form->nowPlaying();
        return stored() == std::make_pair(96000, 24);
    }, kWaitMs));
    char rate[32] = {};
    form->rateLabel(rate, 31);
    EXPECT_STREQ(rate, "24/96.0 KHZ");

    auto lastMute = [&](int mute) {
        return record().waitFor([mute](const std::vector<KorvelCall>& calls) {
            for (auto it = calls.rbegin(); it != calls.rend(); ++it)
                if (it->name == "devSetMute")
                    return it->num("mute") == mute;
            return false;
        });
    };
    form->toggleMute();
    EXPECT_TRUE(lastMute(1)) << service.describe();
    EXPECT_EQ(form->muted, 1);
    form->toggleMute();
    EXPECT_TRUE(lastMute(0)) << service.describe();
    EXPECT_EQ(form->muted, 0);

    form->stopPlayback();
    ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerIdle; }, kWaitMs));
    // A few status records of the idle service later, the format stays.
    ASSERT_TRUE(processEventsUntil([&] {
        form->nowPlaying();
        return form->player()->GetSampleRate() == 0;
    }, kWaitMs));
    EXPECT_EQ(stored(), std::make_pair(96000, 24));
}

TEST_F(ZelkServiceTest, VolumeIsNeverZeroAfterTheStart)
{
    service.board().write("root/zelk/volume", "55\n");
    ASSERT_TRUE(service.start()) << service.describe();
    form.reset(new ZelkPlayForm(nullptr, service.port()));
    std::string seen;
    ASSERT_TRUE(processEventsUntil([&] {
        form->nowPlaying();
        const int values[] = {settingVolume, form->volume(), form->nowPlaying()->volume};
        for (int v : values)
            if (v == 0)
                seen += "setting " + std::to_string(settingVolume) + " volume " + std::to_string(form->volume()) +
                        " record " + std::to_string(form->nowPlaying()->volume) + "; ";
        return settingVolume == 55;
    }, kWaitMs)) << service.describe();
    EXPECT_EQ(seen, "");
    // A volume key after the start steps from the service's volume.
    form->setPlayerVolume(settingVolume + 1);
    ASSERT_TRUE(processEventsUntil([&] {
        form->nowPlaying();
        return form->player()->GetVolume() == 56;
    }, kWaitMs)) << service.describe();
    EXPECT_EQ(settingVolume, 56);
}

TEST_F(ZelkServiceTest, ReconnectionDoesNotRestartTheRunningTrack)
{
    service.setEnv("KORVEL_SPEED", "1");
    ASSERT_TRUE(service.start()) << service.describe();
    CuttableRelay relay(service.port());
    std::atomic<bool> autoplay{false};
    // The restore as the main window does it with autoplay on.
    host.onRestore = [&](bool busy) {
        if (autoplay && form && !form->playlist.isEmpty())
            (void)form->playById(form->playlist[0].id, busy);
    };
    form.reset(new ZelkPlayForm(nullptr, relay.port()));
    ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerIdle; }, kWaitMs));
    ASSERT_TRUE(processEventsUntil([&] { return host.restores().size() == 1; }, kWaitMs));
    EXPECT_FALSE(host.restores()[0]);
    ListData track = wav("long.wav", 44100, 16, 20);
    form->setPlaylist({track}, 0);
    ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerPlaying; }, kWaitMs))
        << service.describe();
    ASSERT_TRUE(processEventsUntil([&] { return host.started().size() == 1 && host.restores().size() == 1; }, kWaitMs));
    autoplay = true;

    relay.cut();
    ASSERT_TRUE(processEventsUntil([&] { return host.restores().size() == 2; }, kWaitMs)) << service.describe();
    EXPECT_TRUE(host.restores()[1]); // the service was found playing
    ASSERT_TRUE(processEventsUntil([&] { return form->player()->GetState() == kPlayerPlaying; }, kWaitMs));
    // The screen is brought forward for the running track; nothing was opened again.
    ASSERT_TRUE(processEventsUntil([&] { return host.started().size() == 2; }, kWaitMs));
    EXPECT_STREQ(host.started()[1].url, "/storage/USB1/long.wav");
    EXPECT_EQ(record().calls("devSetFreq").size(), 1u);
}
