/*
 * Carries out client commands: each one becomes calls on the playback engine and, for most, a
 * reply posted to the outgoing queue. Commands run one at a time under commandMutex_, while the
 * state shared with the engine's event path sits in atomics or behind stateMutex_. A single item
 * goes from onCommand through onPlay to PlayFileExt, which stops the old source, settles the range
 * and asks the engine to open. Commands that stop or open raise commandGeneration_ before they
 * touch the engine, so a late event of the old source cannot advance the playlist. Until init has
 * built an engine, opens give -5.
 */
#include "control/PlayerController.h"

#include "Common.h"
#include "ControlCommand.h"
#include "M3uFileParser.h"
#include "UrlCredentials.h"
#include "UrlUtils.h"
#include "control/ControlSender.h"
#include "control/ControllerUtil.h"
#include "media/Metadata.h"

// The controller's life cycle, the commands and their replies and the play
// path (the stop-and-open sequence, CUE ranges). The files it reads and
// writes (playlists, the digital-output setting, the saved volume) are in
// PlayerControllerFiles.cpp; engine events, notifications, the status record
// and the outgoing queue in PlayerControllerEvents.cpp.

using namespace controller;

namespace {

// Set while the control thread handles a command, so that an open made on
// its behalf tells the event path that a client took over.
thread_local bool tInCommand = false;

// Ties the flag to a scope so that it is cleared on each way out of onCommand. The flag is per
// thread: an engine event handled meanwhile on another thread still reads false. Scopes do not
// nest, as the inner one's end would clear the flag for the outer one too.
struct CommandScope {
    CommandScope() { tInCommand = true; }
    ~CommandScope() { tInCommand = false; }
};

// True when a source is open or an open is still pending (a plugin
// converting, a slow network source): a stop acts on either, the engine
// gives a pending open up.
bool HasSource(IPlayerEngine* engine)
{
    // False for a null engine, so a caller that got true may use the pointer without checking it
    // again.
    return engine && (engine->isOpened() || !engine->isNotLoading());
}

} // namespace

// The factory is only stored here and runs in init(). clientMetadata_ exists from the start, so
// the code that reads or clears it needs no null check.
CPlayerController::CPlayerController(EngineFactory factory)
    : factory_(std::move(factory)), clientMetadata_(new CMetadata())
{
}

CPlayerController::~CPlayerController()
{
    // release() leaves both pointers null, so an owner that has already called it does not trigger
    // a second run here.
    if (engine_ || playlist_)
        release();
    // The queue holds owning raw pointers; messages that were never sent are freed here.
    ScopedLock lock(queueMutex_);
    for (CControlCommand* m : queue_)
        delete m;
    queue_.clear();
}

// The sender is not owned. While it is null, messages still queue up and deliver() gives -1.
void CPlayerController::setSender(IControlSender* sender)
{
    sender_ = sender;
}

void CPlayerController::setAirplayService(IAirplayStatus* airplay)
{
    airplay_ = airplay;
}

void CPlayerController::setRandomSource(RandomSource source)
{
    random_ = std::move(source);
}

// Gives 0 even without an engine: volume, play mode and status commands work on, and only playback
// fails. The saved volume is read before the engine is given it, and the playlist exists before
// the message handler is set, because events may arrive from then on.
int CPlayerController::init()
{
    releasing_ = false;
    if (factory_) {
        std::unique_ptr<IPlayerEngine> engine = factory_();
        if (engine && engine->init() < 0) {
            Log("debug: playback engine init fails");
            engine.reset();
        }
        engine_ = std::move(engine);
    }
    if (!engine_)
        Log("debug: no playback engine, play requests will fail");

    clock_ = 0;
    failureCount_ = 0;
    readSavedVolume();
    {
        ScopedLock lock(stateMutex_);
        playlist_.reset(new CM3uFileParser());
        playlistIndex_ = 0;
    }
    if (engine_) {
        engine_->setVolume(volume_);
        engine_->setMessageHandler(this);
    }
    return 0;
}

void CPlayerController::release()
{
    Log("ccall CPlayerController::release()");
    Log("call CPlayerController::release()");
    // Raised before the engine is touched: events that the stop sets off then return at once from
    // onPlayerMessage, and a running playNextAuto ends at its next check instead of opening
    // another entry.
    releasing_ = true;
    if (engine_) {
        if (engine_->getState() == static_cast<int>(EngineState::Playing))
            engine_->stop();
        engine_->uninit();
        engine_.reset();
    }
    // Taken only after the engine is gone, since stateMutex_ must not be held during engine calls.
    ScopedLock lock(stateMutex_);
    if (playlist_) {
        playlist_->Clear();
        playlist_.reset();
    }
}

int CPlayerController::playlistIndex() const
{
    ScopedLock lock(stateMutex_);
    return playlistIndex_;
}

int CPlayerController::playlistCount() const
{
    ScopedLock lock(stateMutex_);
    return playlist_ ? playlist_->Count() : 0;
}

size_t CPlayerController::queuedMessages() const
{
    ScopedLock lock(queueMutex_);
    return queue_.size();
}

// Gives a copy made under the lock, as a play command may replace the string at any time. Callers
// must not hold stateMutex_ already: a std::mutex cannot be locked twice by one thread.
std::string CPlayerController::sourceClient() const
{
    ScopedLock lock(stateMutex_);
    return sourceClient_;
}

std::string CPlayerController::playPath() const
{
    ScopedLock lock(stateMutex_);
    return playPath_;
}

// ---------------------------------------------------------------------------
// Commands

void CPlayerController::onCommand(CControlCommand* message)
{
    if (!message)
        return;
    std::string cmd = message->GetCmd();
    ScopedLock lock(commandMutex_);
    CommandScope scope;
    // Owned here until posted. A branch that leaves answer true has its reply posted at the end;
    // one that sets it to false has either released the reply itself or lets it be freed unsent.
    std::unique_ptr<CControlCommand> reply(message->MakeReply());
    IPlayerEngine* engine = engine_.get();
    const int fd = message->GetFd();
    bool answer = true;

    if (cmd == "play") {
        onPlay(message, reply.get());
    } else if (cmd == "pause") {
        // A pause is answered only if something was playing. The reply is queued ahead of the
        // notification, so the requester sees its result first.
        if (engine && engine->getState() == static_cast<int>(EngineState::Playing)) {
            engine->pause();
            reply->SetInt("result", 0);
            postMessage(reply.release());
            postMessage(makeNotification(fd, 0, "pause"));
        }
        answer = false;
    } else if (cmd == "next" || cmd == "previous") {
        const bool next = cmd == "next";
        Log("process play %s command ....", cmd.c_str());
        // Raised before the stop, so that an end event already on its way finds the generations
        // unequal and does not step the playlist a second time.
        ++commandGeneration_;
        if (HasSource(engine))
            engine->stop();
        if (next)
            playNext();
        else
            playPrevious();
        Log("process play %s command completed", cmd.c_str());
        reply->SetInt("result", 0);
    } else if (cmd == "seek") {
        // Read as a double and then saturated: 3000000000 becomes 2147483647 instead of an
        // undefined conversion.
        int position = SaturatingInt(message->GetDouble("position"));
        if (engine && engine->isOpened())
            engine->seek(position);
        reply->SetInt("result", 0);
    } else if (cmd == "getVolume") {
        int volume = engine ? engine->getVolume() : volume_.load();
        reply->SetInt("result", 0);
        reply->SetInt("value", volume);
        reply->SetInt("volume", volume);
        reply->SetInt("isMute", engine && engine->isMuted() ? 1 : 0);
    } else if (cmd == "setVolume") {
        int v = SaturatingInt(message->GetDouble("value"));
        if (engine)
            engine->setVolume(v);
        volume_ = v;
        writeSavedVolume(v);
        // Sent at once rather than queued, so it goes out before the reply. Flag 1 leaves out the
        // requester's own socket, as the reply tells it the volume; "mute" uses flag 0 and reaches
        // the requester too.
        sendMessage(makeNotification(fd, 1, "volume_change"), true);
        reply->SetInt("result", 0);
        reply->SetInt("volume", v);
        reply->SetInt("isMute", engine && engine->isMuted() ? 1 : 0);
    } else if (cmd == "mute") {
        int value = message->GetInt("value");
        Log("mute command");
        Log("debug:set mute:%d", value);
        if (engine)
            engine->setMute(value != 0 ? 1 : 0);
        sendMessage(makeNotification(fd, 0, "volume_change"), true);
        reply->SetInt("result", 0);
        reply->SetInt("volume", engine ? engine->getVolume() : volume_.load());
        reply->SetInt("isMute", value);
    } else if (cmd == "isMute") {
        reply->SetInt("value", engine && engine->isMuted() ? 1 : 0);
        reply->SetInt("result", 0);
    } else if (cmd == "setPlayMode") {
        int value = message->GetInt("value");
        if (value >= 0 && value <= 2) {
            playMode_ = value;
            reply->SetInt("result", 0);
        } else {
            reply->SetInt("result", -1);
        }
        sendMessage(makeNotification(fd, 0, "change_playmode"), true);
    } else if (cmd == "getDuration") {
        if (engine && engine->isOpened()) {
            reply->SetDouble("value", engine->getDuration());
            reply->SetInt("result", 0);
        } else {
            answer = false;
        }
    } else if (cmd == "getMetaData") {
        if (engine && engine->isOpened()) {
            reply->SetInt("SampleRate", engine->getSampleRate());
            reply->SetInt("Channels", engine->getChannels());
            reply->SetInt("BitsPerSample", engine->getBitsPerSample());
            reply->SetString("file", UrlWithoutCredentials(engine->getUrl()));
            reply->SetInt("result", 0);
        } else {
            reply->SetInt("result", -1);
        }
    } else if (cmd == "stop") {
        Log("process play stop command ....");
        ++commandGeneration_;
        // 1 tells the client that there was nothing to stop; a pending open counts as something.
        int result = 1;
        if (HasSource(engine)) {
            engine->stop();
            result = 0;
        }
        Log("process play stop command completed");
        reply->SetInt("result", result);
        postMessage(reply.release());
        postMessage(makeNotification(fd, 1, "stop"));
        answer = false;
    } else if (cmd == "clock") {
        int value = message->GetInt("value");
        if (value >= 0 && value <= 239)
            clock_ = value;
        answer = false;
    } else {
        // "query" and unknown commands are not answered.
        answer = false;
    }

    if (answer && reply)
        postMessage(reply.release());
}

// Fills in the reply, which onCommand then posts. Results: 0 accepted, -1 an earlier open is still
// pending or the engine is in the wrong state, -2 nothing paused to resume, -5 an unknown type or
// a failed open. Unlike "next" and "stop", a play request does not cut a pending open short.
void CPlayerController::onPlay(CControlCommand* request, CControlCommand* reply)
{
    IPlayerEngine* engine = engine_.get();
    const int type = request->GetInt("type");
    const std::string file = request->GetString("file");
    int start = SaturatingInt(request->GetDouble("start"));
    int end = SaturatingInt(request->GetDouble("end"));
    // Without the query the extension can be tested: "a.m3u?x=1" gives "a.m3u" and is taken as a
    // playlist even with type 1. With no '?', find gives npos and the whole name is kept.
    const std::string beforeQuery = file.substr(0, file.find('?'));

    if (type == 3 || IsPlaylistFile(beforeQuery)) {
        playType_ = 3;
        {
            ScopedLock lock(stateMutex_);
            // Set before the load, because notifications made while it runs take their "playlist"
            // text from here.
            playPath_ = file;
        }
        Log("debug:preare play playlist:%s", file.c_str());
        int result;
        if (engine && !engine->isNotLoading())
            result = -1;
        else
            result = loadPlaylist(file);
        {
            ScopedLock lock(stateMutex_);
            playPath_ = file;
            sourceClient_ = request->GetString("client-name");
        }
        reply->SetInt("result", result);
        return;
    }

    if (type == 1 || type == 2) {
        playType_ = type;
        // -1 is what playFile() passes when there is no range.
        if (end <= 0)
            end = -1;
        int result;
        if (engine && !engine->isNotLoading()) {
            result = -1;
        } else {
            Log("debug:will play music file:%s", UrlWithoutCredentials(file).c_str());
            // PlayFileExt clears the client's texts on every path, so those of this request can
            // only be stored after it returns. Fields the request leaves empty stay cleared and do
            // not show the previous item's values.
            result = PlayFileExt(file, start < 0 ? 0 : start, end);
            const std::string title = request->GetString("title");
            const std::string artist = request->GetString("artist");
            const std::string album = request->GetString("album");
            const std::string albumArtUrl = request->GetString("albumArtUrl");
            Log("client set meta data:");
            Log("title:%s", title.c_str());
            Log("artist:%s", artist.c_str());
            Log("album:%s", album.c_str());
            Log("albumArtUrl:");
            ScopedLock lock(stateMutex_);
            if (!title.empty())
                clientMetadata_->setTitle(title.c_str());
            if (!artist.empty())
                clientMetadata_->setArtist(artist.c_str());
            if (!album.empty())
                clientMetadata_->setAlbum(album.c_str());
            if (!albumArtUrl.empty())
                clientMetadata_->setAlbumArtUrl(albumArtUrl.c_str());
        }
        {
            ScopedLock lock(stateMutex_);
            playPath_ = file;
            sourceClient_ = request->GetString("client-name");
        }
        reply->SetInt("result", result);
        return;
    }

    if (type == 0) {
        if (engine && engine->isOpened() &&
            engine->getState() == static_cast<int>(EngineState::Paused)) {
            engine->Play();
            postMessage(makeNotification(request->GetFd(), 0, "playing"));
            reply->SetInt("result", 0);
        } else {
            reply->SetInt("result", -2);
        }
        return;
    }

    reply->SetInt("result", -5);
}

void CPlayerController::clearClientMetadata()
{
    ScopedLock lock(stateMutex_);
    clientMetadata_->clear();
}

// On false the arguments are left untouched, which lets fillStatus fall back to the file's tags.
bool CPlayerController::readClientMetadata(std::string& title, std::string& artist,
                                           std::string& album, std::string& albumArtUrl)
{
    ScopedLock lock(stateMutex_);
    if (clientMetadata_->isEmpty())
        return false;
    title = clientMetadata_->getTitle();
    artist = clientMetadata_->getArtist();
    album = clientMetadata_->getAlbum();
    albumArtUrl = clientMetadata_->getAlbumArtUrl();
    return true;
}

int CPlayerController::playFile(const std::string& path)
{
    return PlayFileExt(path, 0, -1);
}

// 0 means only that the engine took the open; whether it worked arrives later as an event. -1
// means the engine did not reach a state that allows an open, -5 that there is no engine or it
// refused.
int CPlayerController::PlayFileExt(const std::string& path, int startMs, int endMs)
{
    Log("debug: PlayFileExt [%s]", UrlWithoutCredentials(path).c_str());
    IPlayerEngine* engine = engine_.get();
    // A client's open: until it has been handed to the engine, no event of
    // what it replaces may advance the playlist.
    if (tInCommand)
        ++commandGeneration_;
    if (!engine) {
        clearClientMetadata();
        Log("PlayFileExt:load music file fails");
        return -5;
    }

    int state = engine->getState();
    if (state != static_cast<int>(EngineState::Stopping) &&
        state != static_cast<int>(EngineState::Uninitialized)) {
        Log("send stop message ");
        engine->stop();
    }
    clearClientMetadata();

    // Read again because the stop above may have changed it. Stopping is accepted as well as Idle,
    // so the open need not wait for a stop to finish.
    state = engine->getState();
    if (state != static_cast<int>(EngineState::Idle) &&
        state != static_cast<int>(EngineState::Stopping)) {
        Log("debug: player state error,can not play,state=%d", state);
        return -1;
    }

    applyDigitOut();

    std::string copy = path;
    size_t q = copy.find('?');
    if (q != std::string::npos) {
        // A CUE track is a range within one file: "a.flac?cue_start=1000&cue_end=5000" opens
        // "a.flac" from 1000 to 5000, overriding the arguments. Both names must occur, otherwise
        // the query stays part of the path and the arguments stand. A value without digits counts
        // as 0.
        const std::string query = copy.substr(q);
        if (query.find("cue_start") != std::string::npos &&
            query.find("cue_end") != std::string::npos) {
            std::string value;
            if (QueryValue(copy, "cue_start", value)) {
                startMs = DecimalOrZero(value);
                Log("debug: end=");
            }
            if (QueryValue(copy, "cue_end", value)) {
                endMs = DecimalOrZero(value);
                Log("debug: end=%s", value.c_str());
            }
            copy.resize(q);
        }
    }

    Log("debug:load music file:%s,start=%d,end=%d", UrlWithoutCredentials(path).c_str(), startMs, endMs);
    // From here on events are this open's (its error may come before open
    // returns).
    if (tInCommand)
        openGeneration_ = commandGeneration_.load();
    // Here 0 means failure, the reverse of this class's own results.
    if (engine->open(copy, startMs, endMs) == 0) {
        Log("PlayFileExt:load music file fails");
        return -5;
    }
    return 0;
}
