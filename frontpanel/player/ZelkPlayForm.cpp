// The service-backed now-playing screen: the player operations, the
// observer events and the one-second watch of the connection. The record's
// refresh from the client (syncPlayInfo) is in ZelkPlayFormSync.cpp.
#include "ZelkPlayForm.h"

#include "ColorSlider.h"
#include "Common.h"
#include "DeviceSettings.h"
#include "MediaLibraryMgr.h"
#include "StoragePaths.h"
#include "Translate.h"
#include "ZelkPlayer.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <strings.h>

namespace {

// The client registers under this name, and isOwn compares it with an event's source client to
// tell this screen's requests from those of others.
const char kClientName[] = "device_app";

// The playlist entry's texts replace the item's where they are set.
void takeEntryTexts(const ListData* entry, PlayerItem* item)
{
    // Without an entry the item keeps its texts. An entry with just an artist replaces the artist
    // and leaves the name as it was.
    if (entry == nullptr)
        return;
    if (!entry->title.isEmpty())
        item->name = entry->title.toStdString();
    if (!entry->artist.isEmpty())
        item->artist = entry->artist.toStdString();
    if (!entry->album.isEmpty())
        item->album = entry->album.toStdString();
}

} // namespace

QString ZelkPlayForm::serviceAddress(const QString& path)
{
    if (path.contains(QLatin1String("://")) || path.startsWith(QLatin1String("/dev/")))
        return path;
    return QString::fromStdString(storage::Resolve(path.toStdString()));
}

QString ZelkPlayForm::boardAddress(const std::string& file)
{
    // The separator test keeps a sibling directory from matching. With root "/data/board",
    // "/data/board/a.flac" becomes "/storage/a.flac", while "/data/board2/a.flac" comes back
    // unchanged.
    const std::string root = storage::StorageRoot();
    if (root != "/storage" && file.compare(0, root.size(), root) == 0 &&
        (file.size() == root.size() || file[root.size()] == '/'))
        return QStringLiteral("/storage") + QString::fromStdString(file.substr(root.size()));
    return QString::fromStdString(file);
}

ZelkPlayForm::ZelkPlayForm(QWidget* parent, int port) : PlayForm(parent)
{
    setObjectName(QStringLiteral("ZelkPlayForm"));
    // The cache is first made here, on the GUI thread, before the worker
    // may ask for it.
    (void)CMediaLibraryMgr::getInstance();
    player_.reset(new CZelkPlayer());
    // Set before Connect, because the worker's OnPlayerInitialized starts the restore only when it
    // finds phase 1.
    autoPlayPhase_ = 1;
    // The signals are connected before the client starts, so no early event is lost. Those emitted
    // on the worker are queued to the GUI thread, since this object lives there.
    connect(this, &ZelkPlayForm::autoPlayNotify, this, &ZelkPlayForm::auto_play_process);
    connect(this, &ZelkPlayForm::playBeginEvent, this, &ZelkPlayForm::onPlayBeginEvent);
    connect(this, &ZelkPlayForm::showPlayFailSignal, this, &ZelkPlayForm::onShowPlayFailMsg);
    player_->SetServer("127.0.0.1", port > 0 ? port : ControlPort());
    player_->SetObserver(this);
    if (player_->Connect(kClientName, 1) != 0)
        qWarning() << "player connect did not start";
    playerTimer_ = new QTimer(this);
    connect(playerTimer_, &QTimer::timeout, this, &ZelkPlayForm::zelk_player_timer);
    playerTimer_->start(1000);
    playPhase_ = 0;
    lastState_ = 0;
    // The idle check in zelk_player_timer counts from here, so a new screen has five seconds
    // before it can be left.
    lastStateChange_ = GetTickMs();
}

ZelkPlayForm::~ZelkPlayForm()
{
    playerTimer_->stop();
    // The worker is joined before anything it uses goes, player_ first: the
    // observer calls read it, and unique_ptr::reset clears the pointer before
    // the client's destructor would join the worker.
    player_->SetObserver(nullptr);
    player_->Shutdown();
    player_.reset();
}

bool ZelkPlayForm::guarded() const
{
    if (!player_)
        return false;
    const int state = player_->GetState();
    return state > 2 || state == -1;
}

bool ZelkPlayForm::isOwn(const char* sourceClient) const
{
    // A missing client name counts as foreign, and letter case is ignored.
    return sourceClient != nullptr && strcasecmp(sourceClient, kClientName) == 0;
}

void ZelkPlayForm::seekTo(int seconds)
{
    // Sent in whatever state the player is, unlike seek(), which wants a playing track. 90 seconds
    // go out as 90000 ms.
    if (player_)
        (void)player_->Seek(seconds * 1000);
}

int ZelkPlayForm::playUrl(const QString& path, int startSeconds, int endSeconds)
{
    qDebug() << "play url:" << path << endSeconds;
    const QString address = serviceAddress(path);
    // The resolved address is tested, since the board path need not exist under that name. A
    // missing file returns before url_ and the phase change, so a track already running keeps its
    // state.
    if (!path.contains(QLatin1String("://")) && !QFile::exists(address)) {
        emit showPlayFailSignal(-5, translateText(QStringLiteral("播放失败：文件不存在"),
                                                  QStringLiteral("play fail: file not exists")));
        return -1;
    }
    const int state = player_ ? player_->GetState() : 0;
    // The reverse of guarded(), with a missing player read as state 0. This refusal clears the
    // phase and shows no message, unlike the missing file above.
    if (!player_ || (state <= 2 && state != -1)) {
        playPhase_ = 0;
        qDebug() << "state fails,not load url" << endSeconds;
        return -1;
    }
    qDebug() << "my player load url:" << path << "start=" << startSeconds << "end=" << endSeconds;
    // The board path is kept, not the resolved address: onPlayBeginEvent checks its ".cdda" ending
    // to name a CD track again.
    url_ = path;
    {
        std::lock_guard<std::mutex> lock(shared_);
        requestUrl_ = path;
    }
    // Set before Play is sent, because the answer may reach the worker before Play returns. With
    // the 4 of an earlier stop still standing, OnPlayBegin would ignore our own start.
    playPhase_ = 1;

    const ListData* entry = currentItem();
    PlayerItem item;
    item.url = address.toStdString();
    if (entry != nullptr) {
        item.name = entry->title.toStdString();
        item.artist = entry->artist.toStdString();
        item.album = entry->album.toStdString();
    }
    int sent = 0;
    // Cue and ISO entries are a range inside a larger file, so both bounds are sent in
    // milliseconds: 65 to 130 seconds becomes 65000 to 130000.
    if (entry != nullptr && (entry->isCueTrack != 0 || entry->isIsoTrack != 0)) {
        sent = player_->Play(item, startSeconds * 1000, endSeconds * 1000);
    } else if (path.contains(QLatin1String("/storage/audioCD"), Qt::CaseInsensitive)) {
        qDebug() << "get audio cd track metadata," << path;
        PlayerItem cd;
        // A first name taken from the path: "/storage/audioCD/Track 3.cdda" gives "Track 3.cdda".
        // It stays if neither the disc nor the playlist entry supplies a title.
        cd.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toStdString();
        cd.url = "/dev/sr0";
        qDebug() << "call readAudioCDTrackInfo()";
        std::string title;
        int startMs = 0;
        int endMs = 0;
        // The service opens the drive itself, so the track is picked by its range. If the read
        // fails, the caller's seconds are used instead.
        if (readAudioCDTrackInfo(address.toStdString().c_str(), &title, &startMs, &endMs) == 0) {
            qDebug() << "title:" << QString::fromStdString(title) << "start=" << startMs << "end=" << endMs;
            startSeconds = startMs / 1000;
            endSeconds = endMs / 1000;
            cd.name = title;
        }
        // Applied after the disc was read, so a title set in the playlist wins over the disc's.
        takeEntryTexts(entry, &cd);
        sent = player_->Play(cd, startSeconds * 1000, endSeconds * 1000);
    } else {
        sent = player_->Play(item, 0, -1);
    }
    if (sent != 0)
        qWarning() << "play request not sent:" << path;
    qDebug() << "load url";
    return 0;
}

void ZelkPlayForm::stop()
{
    if (!guarded())
        return;
    (void)player_->Stop();
    // Phase 4 makes OnPlayBegin drop a late start of the request just stopped. When guarded()
    // refuses, the phase stays as it was.
    playPhase_ = 4;
}

void ZelkPlayForm::setMute(int flag)
{
    if (!guarded())
        return;
    // The flag follows a request that was accepted for sending; after a failure it keeps its old
    // value.
    if (player_->Mute(flag) == 0)
        muted = flag != 0 ? 1 : 0;
}

int ZelkPlayForm::pause()
{
    qDebug() << "debug pause impl --1";
    if (!player_ || player_->GetState() != kPlayerPlaying)
        return -1;
    qDebug() << "debug pause impl -2";
    if (player_->Pause() != 0)
        return -1;
    qDebug() << "debug pause impl -3";
    // Phase 3 makes isPlaying() answer 0 at once, before any status record confirms the pause. A
    // failed send returns above with phase and host untouched.
    playPhase_ = 3;
    playFormHost()->playerEvent(5, 0);
    qDebug() << "debug pause imple --4";
    return 0;
}

int ZelkPlayForm::resume()
{
    qDebug() << "debug resume impl --1";
    if (player_ && player_->GetState() == kPlayerPaused) {
        qDebug() << "debug resume impl --2";
        if (player_->Resume() == 0) {
            qDebug() << "debug resume impl --3";
            playPhase_ = 2;
            playFormHost()->playerEvent(6, 0);
            return 0;
        }
        return -1;
    }
    // Nothing paused: the play key moves on to the next entry.
    qDebug() << "debug resume impl --4";
    // The same event as the end of one of our own tracks. The -1 tells the caller that nothing was
    // resumed, although the host has been asked to act.
    playFormHost()->playerEvent(2, 1);
    return -1;
}

void ZelkPlayForm::seek(int seconds)
{
    if (player_ && player_->GetState() == kPlayerPlaying)
        (void)player_->Seek(seconds * 1000);
}

int ZelkPlayForm::position()
{
    if (!player_)
        return 0;
    // Whole seconds, cut and not rounded: 61999 ms gives 61.
    return static_cast<int>(static_cast<float>(player_->GetPosition()) / 1000.0f);
}

NowPlayingInfo* ZelkPlayForm::nowPlaying()
{
    // Synced on every call, so the caller gets the client's present values and not those of the
    // last timer tick.
    syncPlayInfo();
    return record();
}

void ZelkPlayForm::rateLabel(char* buffer, int size)
{
    // A buffer of 15 bytes or less is left untouched, not emptied, so the caller must not rely on
    // its content then.
    if (buffer == nullptr || size <= 15)
        return;
    const NowPlayingInfo* info = record();
    if (info->isDsd != 0) {
        // For DSD the client's sample rate is a code, and two codes share a label: 128 and 130
        // both give "128/DSD". Codes not listed, and 0 without a player, fall to the largest
        // label.
        const int code = player_ ? player_->GetSampleRate() : 0;
        const char* text = "2048/DSD";
        switch (code) {
        case 64: case 66: text = "64/DSD"; break;
        case 128: case 130: text = "128/DSD"; break;
        case 256: case 258: text = "256/DSD"; break;
        case 512: case 514: text = "512/DSD"; break;
        case 1024: case 1026: text = "1024/DSD"; break;
        default: break;
        }
        std::snprintf(buffer, static_cast<size_t>(size - 1), "%s", text);
    } else if (info->sampleRate > 0 && info->bitsPerSample > 0) {
        // 24 bits at 96000 give "24/96.0 KHZ", and 16 bits at 44100 give "16/44.1 KHZ". If either
        // value is missing, the label is empty.
        std::snprintf(buffer, static_cast<size_t>(size - 1), "%d/%0.1f KHZ", info->bitsPerSample,
                      info->sampleRate / 1000.0);
    } else {
        buffer[0] = '\0';
    }
}

void ZelkPlayForm::setVolume(int value)
{
    if (!player_)
        return;
    // Volume 0 marks the sound muted and a positive volume clears the mark; a negative value
    // leaves it alone.
    if (value >= 0)
        muted = value == 0 ? 1 : 0;
    // Written to the record at once, so the screen need not wait for the next status record.
    record()->volume = value;
    (void)player_->SetVolume(value);
}

int ZelkPlayForm::volume()
{
    if (!player_)
        return 0;
    // Before a status record carried it the client's value is only its
    // start value, not the service's.
    return volumeKnown_ ? player_->GetVolume() : settingVolume;
}

void ZelkPlayForm::refreshPlayInfo()
{
    syncPlayInfo();
    PlayForm::refreshPlayInfo();
    if (!player_)
        return;
    // The icon shows what the key will do, so a paused track shows the play image.
    showPlayPauseIcon(player_->GetState() == kPlayerPaused ? QStringLiteral("/root/image/play.png")
                                                           : QStringLiteral("/root/image/pause.png"));
    // The slider and both labels are set on each refresh, so they come back as soon as another
    // play type takes over.
    const bool airplay = player_->GetPlayType() == 4;
    label_5->setVisible(!airplay);
    label_7->setVisible(!airplay);
    slider->setVisible(!airplay);
}

// Answers from this screen's own phase, not the service's state: requested (1), paused (3) and
// ended (4) all give 0.
int ZelkPlayForm::isPlaying() { return playPhase_ == 2 ? 1 : 0; }

void ZelkPlayForm::onPlayTimer()
{
    // A pending refresh uses up this tick; the slider moves again on the next one.
    if (needsRefresh) {
        refreshPlayInfo();
        needsRefresh = 0;
    } else if (notSeeking) {
        // Until the begin event sets phase 2, the position is not shown, as the client's mirror
        // may still hold the previous track's.
        if (playPhase_ == 1) {
            reinitplayform();
        } else {
            playTime = position();
            setslidervalue(playTime);
        }
    }
}

// --- observer (worker thread) ---

void ZelkPlayForm::OnPlayerInitialized()
{
    qDebug("initialize player ok \r");
    // The service may have come back with another volume, so volume() returns the stored setting
    // until a full status record arrives.
    volumeKnown_ = false;
    // Commands leave from the GUI thread.
    QMetaObject::invokeMethod(this, [this] {
        if (player_)
            (void)player_->SetPlayMode(0);
    }, Qt::QueuedConnection);
    // Right after a registration the client does not know yet whether the
    // service plays: the start-up restore waits for the first status record,
    // so that a reconnection never restarts a running track.
    if (autoPlayPhase_ == 1) {
        qDebug() << "will auto play ";
        autoPlayPhase_ = 2;
    }
}

void ZelkPlayForm::OnPlayBegin(const char* sourceClient)
{
    qDebug("play begin \r");
    qDebug() << "on play begin ";
    // The start of our own request that was stopped after it was sent (the
    // service takes the stop after the play): nothing plays any more, so
    // the screen is not brought back.
    if (isOwn(sourceClient) && playPhase_ == 4) {
        qDebug() << "play begin of a stopped request, ignored";
        return;
    }
    emit playBeginEvent();
}

void ZelkPlayForm::reportPlayCompleted(const char* sourceClient)
{
    qDebug() << "ZelkPlayForm::OnPlayCompleted()";
    if (isOwn(sourceClient)) {
        // Phase 4 also stops the error check in OnQueryCompleted from reporting the same end
        // twice, since that check needs phase 2. The end of another client's track leaves our
        // phase alone.
        playPhase_ = 4;
        playFormHost()->playerEvent(2, 1);
    } else {
        playFormHost()->playerEvent(2, 0);
    }
}

void ZelkPlayForm::OnPlayCompleted(const char* sourceClient) { reportPlayCompleted(sourceClient); }

void ZelkPlayForm::OnPlayError(const char* sourceClient)
{
    qDebug() << "ZelkPlayForm::OnPlayError";
    paused = 0;
    playFormHost()->playerEvent(2, isOwn(sourceClient) ? 1 : 0);
}

void ZelkPlayForm::OnPlayStateNotify(const char*)
{
    qDebug() << "ZelkPlayForm::OnPlayStateNotify";
    // The sync works on copies and may run on this thread; drawing is left to the GUI timers,
    // which look at needsRefresh.
    syncPlayInfo();
    needsRefresh = 1;
}

void ZelkPlayForm::OnQueryCompleted(const char* sourceClient)
{
    if (!player_) {
        qDebug() << "fail: ZelkPlayForm::OnQueryCompleted(),player==NULL";
        return;
    }
    // A record taken in full carried the service's volume.
    if (!player_->IsModePending())
        volumeKnown_ = true;
    const int state = player_->GetState();
    if (autoPlayPhase_ == 2) {
        qDebug() << "check and Auto Play";
        const bool busy = state >= kPlayerPlaySent && state <= kPlayerSeeking;
        autoPlayBusy_ = busy;
        // The check is done before anyone hears of it: the GUI thread may
        // run the restore and the play start before this thread goes on.
        autoPlayPhase_ = 3;
        qDebug() << "will auto play music ..." << (busy ? "(busy)" : "");
        emit autoPlayNotify();
        // A track already opening or further along was started without this screen, so it is
        // brought up as if its begin had been heard.
        if (busy && state >= kPlayerOpening && !shownNow())
            emit playBeginEvent();
        return;
    }
    if (!notSeeking)
        return;
    // Play type 4 can start with no request from here, so the screen is opened when such a track
    // is seen playing.
    if (player_->GetPlayType() == 4 && state == kPlayerPlaying && !shownNow())
        emit playBeginEvent();
    // The time moves only on a change of state, so repeated records of one idle state let the five
    // seconds in zelk_player_timer run out.
    if (state != lastState_) {
        lastState_ = state;
        lastStateChange_ = GetTickMs();
    }
    // One of our tracks that fell into an error or stopped state without a completion notice is
    // treated as ended, so the playlist goes on.
    if ((state == kPlayerConnecting || state == kPlayerServiceError || state == kPlayerStopped) &&
        isOwn(sourceClient) && playPhase_ == 2) {
        qDebug() << "player state error,will play next ...";
        reportPlayCompleted(sourceClient);
        return;
    }
    // While a request waits for its start, the mirrors may still describe the track before it, so
    // the record is not synced from them.
    if (playPhase_ != 1)
        syncPlayInfo();
}

// --- GUI thread slots ---

void ZelkPlayForm::zelk_player_timer()
{
    if (!player_)
        return;
    const int state = player_->GetState();
    if (state == kPlayerDisconnected) {
        // Once per outage: the client has said that the service went away.
        if (player_->ReconnectsWhileAway() == 0)
            qDebug() << "error,will reconnect";
        volumeKnown_ = false;
        // Back to phase 1 before Reconnect, so the coming registration runs the restore check
        // again. This branch repeats each second while the client stays disconnected.
        autoPlayPhase_ = 1;
        (void)player_->Reconnect();
        return;
    }
    // This timer and onPlayTimer share the flag; whichever runs first does the refresh and clears
    // it.
    if ((state == kPlayerOpening || state == kPlayerPlaying || state == kPlayerPaused) && needsRefresh) {
        refreshPlayInfo();
        needsRefresh = 0;
    }
    // Read once, because the worker may change it between the comparisons below. A two-second gap
    // between tracks keeps the screen; an idle state lasting over 5000 ms leaves it.
    const int last = lastState_;
    if (playFormHost()->isCurrentScreen(this) && GetTickMs() - lastStateChange_ > 5000 &&
        (last == kPlayerIdle || last == kPlayerStopped || last == kPlayerNew ||
         last == kPlayerServiceError || last == kPlayerDisconnected))
        playFormHost()->leavePlayForm();
}

void ZelkPlayForm::auto_play_process()
{
    // Busy as the first status record after the registration found it, or
    // as the client knows it now.
    const int state = player_ ? player_->GetState() : 0;
    const bool busy = autoPlayBusy_ || (state >= kPlayerPlaySent && state <= kPlayerPaused);
    // Used up here, so a restore after a later reconnection starts from its own status record.
    autoPlayBusy_ = false;
    playFormHost()->restoreLastPlay(busy);
}

void ZelkPlayForm::onPlayBeginEvent()
{
    qDebug() << "onPlayBeginEvent";
    syncPlayInfo();
    NowPlayingInfo* info = record();
    const QString recordUrl = QString::fromUtf8(info->url);
    // Worked out before the url is rewritten below; any address with "://" counts as not local.
    info->isLocal = recordUrl.contains(QLatin1String("://")) ? 0 : 1;
    // The service reports the drive, not the track. The record gets the requested path back if
    // that was a CD track, else one built from the title: "Track 3" gives "/storage/audioCD/Track
    // 3.cdda".
    if (recordUrl.compare(QLatin1String("/dev/sr0"), Qt::CaseInsensitive) == 0) {
        if (url_.endsWith(QLatin1String(".cdda")))
            copyInfoText(info->url, sizeof info->url, 2047, url_);
        else
            copyInfoText(info->url, sizeof info->url, 2047,
                         QStringLiteral("/storage/audioCD/") + QString::fromUtf8(info->title) +
                             QStringLiteral(".cdda"));
    }
    // Set before the host is told, so that isPlaying() already answers 1 if playStarted asks.
    playPhase_ = 2;
    playFormHost()->playStarted(info);
    reinitplayform();
    needsRefresh = 1;
}

void ZelkPlayForm::onShowPlayFailMsg(int, QString msg)
{
    qDebug() << "fails:" << msg;
    // The host hears of the failure before the message appears. The error number is not used here;
    // the text alone tells the reason.
    playFormHost()->playerEvent(1, 0);
    playFormHost()->showMessage(translateText(QStringLiteral("错误"), QStringLiteral("Error")), msg, 30);
}
