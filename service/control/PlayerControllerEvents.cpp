/*
 * Reacts to engine events by playing, stopping or moving on in the playlist, and tells the clients
 * through notifications and a periodic status record. Both kinds of message end up in queue_,
 * which owns what it holds; onIdle takes one per call and hands it to deliver, which picks
 * broadcast or single reply. queueMutex_ covers only work on the queue itself, so a slow send does
 * not hold up a thread that is posting. The status flags and the last send time have no lock and
 * belong to the control thread's timer and idle calls.
 */
#include "UrlCredentials.h"
#include "control/PlayerController.h"

#include <cstdlib>
#include <vector>

#include "Common.h"
#include "ControlCommand.h"
#include "M3uFileParser.h"
#include "control/ControlSender.h"
#include "control/ControllerUtil.h"
#include "media/Metadata.h"

// What flows from the service to its clients without being a direct reply:
// engine events and the automatic advance through a playlist, notifications,
// the status record and the outgoing queue.

using controller::Log;

namespace {

// True when a newer open is already pending (a client's command came in
// while the source ended or failed): that open wins, and the event of the
// source it replaces is not acted on (no stop, no count, no advance).
bool ReplacedByPendingOpen(IPlayerEngine* engine, const char* what)
{
    // isNotLoading() turning false after an end or error means that another open has begun since.
    if (!engine || engine->isNotLoading())
        return false;
    Log("debug: %s of a replaced source ignored", what);
    return true;
}

} // namespace

// Loops until an open is accepted, a client command steps in, the controller is released or the
// failure limit is reached. It runs on the thread that delivered the event.
void CPlayerController::playNextAuto()
{
    for (;;) {
        if (releasing_)
            return;
        // Checked again on each round, since a command can arrive between two tries. After an open
        // by command both counters are, say, 7; a client's stop makes the first 8, and the advance
        // ends here.
        if (commandGeneration_.load() != openGeneration_.load()) {
            Log("debug: a client command came in, no automatic advance");
            return;
        }
        {
            ScopedLock lock(stateMutex_);
            int count = playlist_ ? playlist_->Count() : 0;
            switch (playMode_.load()) {
            case 0:
                // With 3 entries, index 2 becomes 3 and wraps to 0. An empty list gives 0 as well.
                ++playlistIndex_;
                if (playlistIndex_ >= count)
                    playlistIndex_ = 0;
                break;
            case 1: {
                int r = random_ ? random_() : rand();
                // Scales the number by 2^31 to a share of the list: with 10 entries, 1073741824
                // gives 0.5 and index 5. The same entry may come up twice running.
                float ratio = static_cast<float>(r) / 2147483648.0f;
                int i = static_cast<int>(static_cast<float>(count) * ratio);
                if (i < 0)
                    i = 0;
                // Needed because float rounds 2147483647 up to 2147483648: the ratio is then
                // exactly 1 and 10 entries would give index 10, which becomes 9. An empty list
                // gives -1 here, which the next step turns into 0.
                if (i >= count)
                    i = count - 1;
                playlistIndex_ = i < 0 ? 0 : i;
                break;
            }
            default:
                break; // repeat one, and unknown modes: same entry
            }
        }
        if (playCurrentIndex() == 0)
            return; // the engine reports how the open went
        // The entry was not even handed to the engine, so no event follows:
        // count the failure here and go on (or give up) as an event would.
        int failures = ++failureCount_;
        // The count is shared with the PlayError event, so 12 error events followed by 8 entries
        // that could not be opened also reach the limit of 20.
        if (failures >= kMaxFailures) {
            Log("play fails too many times,stop play next item");
            CControlCommand* n = makeEventNotification();
            n->SetString("msg", "play_error");
            postMessage(n);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Engine events

void CPlayerController::onPlayerMessage(int code, int a, int b)
{
    if (releasing_)
        return;
    IPlayerEngine* engine = engine_.get();
    // Built before anything is stopped, so that "file" names the source the event is about. A path
    // that does not post it frees it on return.
    std::unique_ptr<CControlCommand> n(makeEventNotification());
    // Read once, so that the whole event is handled as one play type even if a command changes it
    // meanwhile.
    const int type = playType_;
    const bool single = type == 1 || type == 2;

    switch (code) {
    case static_cast<int>(PlayerMessage::OpenCompleted):
        Log("open music file ok");
        n->SetString("msg", "open_music_completed");
        fillStatus(n.get());
        postMessage(n.release());
        break;
    case static_cast<int>(PlayerMessage::BufferReady):
        Log("call play ...");
        // Only an entry that has audio to play ends a run of failures: one
        // that opens and then yields nothing counts as failed.
        failureCount_ = 0;
        if (engine)
            engine->Play();
        Log("call play ok");
        n->SetString("msg", "playing");
        postMessage(n.release());
        break;
    case static_cast<int>(PlayerMessage::PlayCompleted):
        Log("play  completed ");
        // When replaced, the notification is dropped too: clients hear nothing of the old source's
        // end.
        if (ReplacedByPendingOpen(engine, "end"))
            break;
        // Stopped before clients are told or the next entry is opened, so neither meets a source
        // that has ended but is still open.
        if (engine)
            engine->stop();
        Log("msg:stop player ok");
        if (single) {
            Log("msg: play_completed ");
            n->SetString("msg", "play_completed");
            postMessage(n.release());
        } else if (type == 3) {
            Log("play type : playlist ,do not send notify ");
            n.reset();
            playNextAuto();
        } else {
            postMessage(n.release());
        }
        break;
    case static_cast<int>(PlayerMessage::SeekCompleted):
        Log("seeking completd");
        n->SetString("msg", "seek_completed");
        postMessage(n.release());
        break;
    case static_cast<int>(PlayerMessage::PlayError): {
        Log("play error ...");
        if (ReplacedByPendingOpen(engine, "error"))
            break;
        if (engine)
            engine->stop();
        // Counted for single items too, until BufferReady sets it back to 0. In a playlist the
        // 19th failure in a row still moves on; the 20th reports "play_error".
        int failures = ++failureCount_;
        if (single) {
            n->SetString("msg", "play_error");
            postMessage(n.release());
        } else if (type == 3) {
            if (failures < kMaxFailures) {
                n.reset();
                playNextAuto();
            } else {
                Log("play fails too many times,stop play next item");
                n->SetString("msg", "play_error");
                postMessage(n.release());
            }
        } else {
            postMessage(n.release());
        }
        break;
    }
    default:
        postMessage(n.release());
        break;
    }
}

// The caller owns the result and normally passes it to postMessage or sendMessage, which take it
// over. fd is the requester's socket, which a broadcast skips when flag is not 0. Do not call this
// with stateMutex_ held, as sourceClient() locks it.
CControlCommand* CPlayerController::makeNotification(int fd, int flag, const char* msg)
{
    CControlCommand* n = new CControlCommand(fd);
    n->SetCmd("notify");
    n->SetString("source-client", sourceClient());
    n->SetInt("flag", flag);
    n->SetString("msg", msg);
    return n;
}

CControlCommand* CPlayerController::makeSourceNotification(int reportedType, bool playlist,
                                                           const std::string& file)
{
    CControlCommand* n = new CControlCommand(0);
    n->SetCmd("notify");
    n->SetInt("play-type", reportedType);
    std::string path, client;
    {
        // Both are copied under one lock, so the path and the client come from the same moment.
        ScopedLock lock(stateMutex_);
        path = playPath_;
        client = sourceClient_;
    }
    if (playlist)
        n->SetString("playlist", path);
    n->SetString("file", UrlWithoutCredentials(file));
    n->SetString("source-client", client);
    n->SetInt("flag", 0);
    return n;
}

// One read of the type serves both "play-type" and the choice to add "playlist", so the two agree.
// Without an engine "file" is empty.
CControlCommand* CPlayerController::makeEventNotification()
{
    IPlayerEngine* engine = engine_.get();
    const int type = playType_;
    return makeSourceNotification(type, type == 3, engine ? engine->getUrl() : std::string());
}

void CPlayerController::onAirplayMetadata()
{
    CControlCommand* n = makeSourceNotification(4, playType_ == 3, "airplay");
    // The same value fillAirplayStatus reports while the receiver plays.
    n->SetInt("state", 5);
    n->SetInt("isPlaying", 1);
    postMessage(n);
}

// ---------------------------------------------------------------------------
// Status record

void CPlayerController::fillStatus(CControlCommand* message)
{
    IPlayerEngine* engine = engine_.get();
    const int type = playType_;
    // The texts come from the first source that applies: the playlist entry for type 3, else what
    // the client sent with its play request, else the file's own tags. With nothing open these
    // fields are left out, and only the general ones below are set.
    if (engine && engine->isOpened()) {
        message->SetInt("isPlaying", 1);
        message->SetDouble("position", engine->getPosition());
        message->SetDouble("duration", engine->getDuration());
        message->SetInt("SampleRate", engine->getSampleRate());
        message->SetInt("Channels", engine->getChannels());
        message->SetInt("BitsPerSample", engine->getBitsPerSample());
        message->SetString("file", UrlWithoutCredentials(engine->getUrl()));
        std::string title, artist, album, albumArtUrl;
        if (type == 3) {
            // The entry belongs to the playlist, which a command may replace, so its texts are
            // copied before the lock is let go. The album stays empty for playlist entries.
            ScopedLock lock(stateMutex_);
            M3uEntry* entry = playlist_ ? playlist_->At(playlistIndex_) : nullptr;
            if (entry) {
                title = entry->title;
                artist = entry->artist;
                albumArtUrl = entry->albumArtUrl;
            }
        } else if (readClientMetadata(title, artist, album, albumArtUrl)) {
            // the client's texts
        } else if (CMetadata* tags = engine->getMetadata()) {
            title = tags->getTitle();
            artist = tags->getArtist();
            album = tags->getAlbum();
            albumArtUrl = tags->getAlbumArtUrl();
        }
        message->SetString("title", title);
        message->SetString("artist", artist);
        message->SetString("album", album);
        message->SetString("albumArtUrl", albumArtUrl);
    } else {
        message->SetInt("isPlaying", 0);
    }

    const int state = engine ? engine->getState() : static_cast<int>(EngineState::Uninitialized);
    const int mode = playMode_;
    message->SetInt("PlayType", type);
    message->SetInt("PlayMode", mode);
    message->SetInt("state", state);
    if (type == 3) {
        std::string path;
        int index;
        {
            // Path and index are read together, so that the index belongs to the playlist named.
            ScopedLock lock(stateMutex_);
            path = playPath_;
            index = playlistIndex_;
        }
        message->SetString("Playlist", path);
        message->SetInt("PlayingIndex", index);
    }
    message->SetInt("result", 0);
    message->SetInt("volume", engine ? engine->getVolume() : volume_.load());
    message->SetInt("isMute", engine && engine->isMuted() ? 1 : 0);
    // The mode and the state each go out under two names; a change to one must be made to its twin
    // as well.
    message->SetInt("mode", mode);
    message->SetInt("State", state);
    message->SetInt("clock", clock_);
}

void CPlayerController::fillAirplayStatus(CControlCommand* message)
{
    IPlayerEngine* engine = engine_.get();
    // With no receiver set this is false, and the record says not playing, with state 6.
    const bool playing = airplay_ && airplay_->getState() == 3;
    if (playing) {
        std::string title, artist, album;
        airplay_->getMetadataTexts(title, artist, album);
        message->SetInt("isPlaying", 1);
        // Position, duration and format are fixed values here, not readings from the stream.
        message->SetDouble("position", 0.0);
        message->SetDouble("duration", 0.0);
        message->SetInt("SampleRate", 44100);
        message->SetInt("Channels", 2);
        message->SetInt("BitsPerSample", 32);
        message->SetString("file", "airplay");
        message->SetString("title", title.empty() ? "airplay" : title);
        message->SetString("artist", artist.empty() ? "airplay" : artist);
        message->SetString("album", album.empty() ? "airplay" : album);
        message->SetString("albumArtUrl", "");
    } else {
        message->SetInt("isPlaying", 0);
    }
    const int state = playing ? 5 : 6;
    message->SetInt("State", state);
    message->SetInt("state", state);
    message->SetInt("PlayType", 4);
    message->SetInt("PlayMode", playMode_);
    message->SetInt("mode", playMode_);
    message->SetInt("volume", engine ? engine->getVolume() : volume_.load());
    message->SetInt("isMute", engine && engine->isMuted() ? 1 : 0);
    message->SetInt("clock", clock_);
}

void CPlayerController::onTimer(int64_t)
{
    // The record itself is built when it can leave: at least
    // kStatusIntervalMs after the previous one has been sent (onIdle).
    statusWanted_ = true;
    queueStatusIfDue();
}

void CPlayerController::queueStatusIfDue()
{
    // Only 0 means go on: -1 says no record is wanted, a positive value that the spacing still has
    // to pass.
    if (idleWorkDueMs() != 0)
        return; // not wanted, or held back by the spacing
    {
        // On this early return statusWanted_ stays true, so a later idle pass tries again. The
        // lock must end before postMessage, which takes it too.
        ScopedLock lock(queueMutex_);
        for (CControlCommand* m : queue_)
            if (isStatusRecord(m))
                return; // one is still waiting
    }
    statusWanted_ = false;
    IPlayerEngine* engine = engine_.get();
    CControlCommand* status = new CControlCommand(0);
    status->SetCmd("query");
    status->SetString("source-client", sourceClient());
    status->SetInt("flag", 0);
    // Whoever holds the audio output decides which record describes the present state.
    if (engine && engine->getOutputOwner() == "airplay")
        fillAirplayStatus(status);
    else
        fillStatus(status);
    postMessage(status);
}

int CPlayerController::idleWorkDueMs()
{
    if (!statusWanted_)
        return -1;
    // No record has been sent yet, so there is no time to measure from and the first may go at
    // once.
    if (!statusSentOnce_)
        return 0;
    const auto left = std::chrono::milliseconds(kStatusIntervalMs) -
                      (std::chrono::steady_clock::now() - lastStatusSent_);
    // For a record sent 180.4 ms ago, 319.6 ms are left and 320 is returned; from 500 ms on the
    // answer is 0.
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;
    // Rounded up: a wait that ends a little early would only look again.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// ---------------------------------------------------------------------------
// Outgoing queue

bool CPlayerController::isStatusRecord(const CControlCommand* message)
{
    return message && message->GetCmd() == "query";
}

// Takes ownership of the message on every path, so the caller must not use the pointer afterwards.
// May be called from any thread.
void CPlayerController::postMessage(CControlCommand* message)
{
    if (!message)
        return;
    CControlCommand* dropped = nullptr;
    {
        ScopedLock lock(queueMutex_);
        // Keeps at most one status record waiting. The newer one takes over the old one's
        // position, so the queue does not grow and clients get the fresher state.
        if (isStatusRecord(message)) {
            for (CControlCommand*& m : queue_) {
                if (isStatusRecord(m)) {
                    dropped = m; // the newer record takes the waiting one's place
                    m = message;
                    // Null marks the message as queued, which skips the append below.
                    message = nullptr;
                    break;
                }
            }
        }
        if (message) {
            // With 1024 waiting, the front one goes and the new one is added, so the size stays
            // 1024.
            if (queue_.size() >= kMaxQueued) {
                dropped = queue_.front();
                queue_.pop_front();
                Log("debug: outgoing queue full, oldest message dropped");
            }
            queue_.push_back(message);
        }
    }
    // Freed outside the lock; deleting null does nothing.
    delete dropped;
    if (sender_)
        sender_->wake();
}

// Does not take ownership; the caller deletes the message whatever the result. The command name
// alone picks the route: "notify" and "query" go to all registered clients, anything else to the
// socket in the message.
int CPlayerController::deliver(CControlCommand* message)
{
    if (!sender_)
        return -1;
    const std::string cmd = message->GetCmd();
    if (cmd == "notify" || cmd == "query")
        return sender_->Broadcast(message);
    return sender_->SendCommandResponse(message);
}

// Takes ownership either way. With now set, the message is sent on the calling thread and
// overtakes whatever is queued, and the result is that of the send; otherwise 0 only means queued.
int CPlayerController::sendMessage(CControlCommand* message, bool now)
{
    if (!message)
        return -1;
    if (!now) {
        postMessage(message);
        return 0;
    }
    int result = deliver(message);
    delete message;
    return result;
}

void CPlayerController::onClientClosed(int fd)
{
    std::vector<CControlCommand*> dropped;
    {
        ScopedLock lock(queueMutex_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            const std::string cmd = (*it)->GetCmd();
            // Notifications and status records stay, as they are meant for all clients and not for
            // this socket.
            if ((*it)->GetFd() == fd && cmd != "notify" && cmd != "query") {
                dropped.push_back(*it);
                // erase invalidates the iterator and gives the next one, so only the other branch
                // steps forward.
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CControlCommand* m : dropped)
        delete m;
}

// Handles one message per call: 0 asks the caller to come again, -1 says the queue was empty. A
// due status record is queued first, so it can leave in this same pass if nothing is ahead of it.
int CPlayerController::onIdle()
{
    queueStatusIfDue();
    CControlCommand* message = nullptr;
    {
        ScopedLock lock(queueMutex_);
        if (queue_.empty())
            return -1;
        // Taken out before the send, so that a full queue or a closing client cannot delete the
        // message while it is in use.
        message = queue_.front();
        queue_.pop_front();
    }
    if (!message)
        return -1;
    const bool status = isStatusRecord(message);
    deliver(message);
    if (status) {
        // Stamped after the send and even if it failed, so the spacing runs from the end of the
        // attempt and a failing send is not retried at once.
        lastStatusSent_ = std::chrono::steady_clock::now();
        statusSentOnce_ = true;
    }
    delete message;
    return 0; // a message was taken, whatever its send gave
}
