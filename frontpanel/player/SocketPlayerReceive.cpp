// The receiving half of the player client: frames cut from the stream,
// replies, notifications and status records applied to the mirrors, and the
// observer told. Everything here runs on the TCP client's worker thread.
#include "SocketPlayer.h"

#include "ControlCommand.h"
#include "PlayerLog.h"
#include "SocketPlayerCallback.h"

#include <climits>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// Longest piece of a frame quoted in a diagnostic.
const int kQuoteLength = 160;

const Json::Value* Member(const CControlCommand& message, const char* key)
{
    const Json::Value& root = message.root();
    if (!root.isObject())
        return nullptr;
    return root.find(key, key + std::strlen(key));
}

// Milliseconds of a JSON number, cut toward zero and held inside int.
int TruncateMs(double value)
{
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// The readers below change `out` only when the key is there with the right
// type: a message that carries some keys refreshes only those.
bool TakeText(const CControlCommand& message, const char* key, std::string& out)
{
    const Json::Value* value = Member(message, key);
    if (value == nullptr || !value->isString())
        return false;
    out = value->asString();
    return true;
}

bool TakeInt(const CControlCommand& message, const char* key, std::atomic<int>& out)
{
    const Json::Value* value = Member(message, key);
    if (value == nullptr || !value->isInt())
        return false;
    out = value->asInt();
    return true;
}

bool TakeMs(const CControlCommand& message, const char* key, std::atomic<int>& out)
{
    const Json::Value* value = Member(message, key);
    if (value == nullptr || !value->isNumeric())
        return false;
    out = TruncateMs(value->asDouble());
    return true;
}

// Reads the JSON body of a cut frame into the message; false (with the
// message untouched) when it is no JSON object.
bool ParseFrame(const std::string& frame, CControlCommand& message)
{
    // The frame runs from "--b--" to the end marker; the body lies between.
    const size_t bodyStart = 5;
    const size_t endMarker = 6;
    if (frame.size() < bodyStart + endMarker)
        return false;
    const std::string body = frame.substr(bodyStart, frame.size() - bodyStart - endMarker);
    Json::Value root;
    Json::Reader reader;
    bool parsed = false;
    try {
        parsed = reader.parse(body, root, false);
    } catch (const std::exception&) {
        // jsoncpp throws on input nested deeper than its stack limit.
        parsed = false;
    }
    if (!parsed || !root.isObject())
        return false;
    const Json::Value* cmd = root.find("cmd", "cmd" + 3);
    message.SetCmd(cmd != nullptr && cmd->isString() ? cmd->asString() : std::string());
    message.root() = std::move(root);
    return true;
}

} // namespace

int PlayerStateFromService(int serviceState, int current)
{
    switch (serviceState) {
    case -1:
        return kPlayerServiceError;
    case 0:
    case 1:
        return kPlayerIdle;
    case 2:
        return kPlayerOpening;
    case 3:
        return kPlayerSeeking;
    case 4:
        return kPlayerPaused;
    case 5:
        return kPlayerPlaying;
    case 6:
        return current;
    default:
        return kPlayerConnecting;
    }
}

void CSocketPlayer::OnDataReceived(const char* data, int length)
{
    PlayerCallbackScope scope(this);
    if (data == nullptr || length <= 0)
        return;
    // Every byte counts: a stray NUL must not hide the rest of the read.
    std::vector<std::string> frames;
    cutter_.Push(data, static_cast<size_t>(length), frames);
    for (const std::string& frame : frames)
        HandleMessage(frame);
}

bool CSocketPlayer::LogDroppedFrame()
{
    // A peer that sends nothing but broken frames gets a few lines, then
    // one line per thousand, not a line per frame.
    ++droppedFrames_;
    if (droppedFrames_ <= kLoggedDrops)
        return true;
    if (droppedFrames_ % 1000 == 0)
        PlayerLog("%d unusable messages dropped so far", droppedFrames_);
    return false;
}

void CSocketPlayer::HandleMessage(const std::string& frame)
{
    if (PlayerFrameCheck(frame) != 1) {
        if (LogDroppedFrame())
            PlayerLog("invalid message: %.*s ", kQuoteLength, frame.c_str());
        return;
    }
    CControlCommand message(0);
    if (!ParseFrame(frame, message)) {
        if (LogDroppedFrame())
            PlayerLog("parser message fails: %.*s ", kQuoteLength, frame.c_str());
        return;
    }

    const std::string cmd = message.GetCmd();
    if (cmd == "register") {
        PlayerLog("recevie register msg");
        int expected = kPlayerRegistering;
        if (!state_.compare_exchange_strong(expected, kPlayerIdle)) {
            PlayerLog("change state to fails");
            return;
        }
        PlayerLog("change state to initialized ");
        EndOutage();
        // No "query" goes out here (nor on "volume_change" and
        // "seek_completed"): the service never answers one, and the service
        // reads only the first of two frames that reach it together, so a
        // query sent from here could swallow the owner's next command. The
        // status record comes by itself every 500 ms.
        if (MPlayerObserver* observer = observer_)
            observer->OnPlayerInitialized();
    } else if (cmd == "play") {
        if (message.GetInt("result") != 0) {
            PlayerLog("play error: %.*s ", kQuoteLength, frame.c_str());
            if (MPlayerObserver* observer = observer_)
                observer->OnPlayError(GetClientName().c_str());
        } else {
            RefreshItem(message);
        }
    } else if (cmd == "query") {
        HandleStatus(message);
    } else if (cmd == "stop") {
        state_ = kPlayerStopped;
    } else if (cmd == "getMetaData") {
        RefreshItem(message);
    } else if (cmd == "notify") {
        HandleNotify(message);
    }
    // "seek", "pause", "getVolume", "setVolume", "setPlayMode", "isMute",
    // "mute" and unknown names change nothing.
}

void CSocketPlayer::RefreshItem(const CControlCommand& message)
{
    std::lock_guard<std::mutex> lock(textMutex_);
    TakeText(message, "title", currentItem_.name);
    TakeText(message, "artist", currentItem_.artist);
    TakeText(message, "album", currentItem_.album);
    TakeText(message, "albumArtUrl", currentItem_.albumArtUrl);
    TakeText(message, "file", currentItem_.url);
}

void CSocketPlayer::RefreshTrackMirrors(const CControlCommand& message)
{
    TakeInt(message, "SampleRate", sampleRate_);
    TakeInt(message, "Channels", channels_);
    TakeInt(message, "BitsPerSample", bitsPerSample_);
    TakeInt(message, "PlayType", playType_);
    TakeMs(message, "position", position_);
    TakeMs(message, "duration", duration_);
    std::lock_guard<std::mutex> lock(textMutex_);
    TakeText(message, "file", file_);
    TakeText(message, "Playlist", playlist_);
}

void CSocketPlayer::HandleStatus(const CControlCommand& message)
{
    // The status record is the whole state: a key it leaves out is no
    // longer true (nothing open: no file, no format, no position).
    const int serviceState = message.GetInt("State");
    isPlaying_ = message.GetInt("isPlaying");
    isMute_ = message.GetInt("isMute");
    sampleRate_ = message.GetInt("SampleRate");
    channels_ = message.GetInt("Channels");
    playType_ = message.GetInt("PlayType");
    duration_ = TruncateMs(message.GetDouble("duration"));
    position_ = TruncateMs(message.GetDouble("position"));
    bitsPerSample_ = message.GetInt("BitsPerSample");
    const std::string sourceClient = message.GetString("source-client");
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        file_ = message.GetString("file");
        playlist_ = message.GetString("Playlist");
        currentItem_.clear();
        currentItem_.name = message.GetString("title");
        currentItem_.artist = message.GetString("artist");
        currentItem_.album = message.GetString("album");
        currentItem_.albumArtUrl = message.GetString("albumArtUrl");
        currentItem_.url = message.GetString("file");
    }
    state_ = PlayerStateFromService(serviceState, state_);

    // After SetPlayMode the next two records may still hold the old mode
    // and volume; the third is taken in full.
    bool apply = true;
    if (modePending_) {
        int skipped = ++statusSkipCount_;
        if (skipped <= 2)
            apply = false;
        else
            ClearModePending();
    }
    if (apply) {
        playMode_ = message.GetInt("PlayMode");
        volume_ = message.GetInt("volume");
    }
    if (MPlayerObserver* observer = observer_)
        observer->OnQueryCompleted(sourceClient.c_str());
}

void CSocketPlayer::HandleNotify(const CControlCommand& message)
{
    const std::string msg = message.GetString("msg");
    const std::string sourceClient = message.GetString("source-client");
    MPlayerObserver* observer = observer_;
    if (msg == "open_music_completed") {
        RefreshTrackMirrors(message);
        RefreshItem(message);
        if (observer)
            observer->OnPlayBegin(sourceClient.c_str());
    } else if (msg == "play_completed" || msg == "play_error") {
        state_ = kPlayerIdle;
        {
            std::lock_guard<std::mutex> lock(textMutex_);
            currentItem_.clear();
        }
        if (msg == "play_completed") {
            PlayerLog("debug:received play completed message");
            if (observer)
                observer->OnPlayCompleted(sourceClient.c_str());
        } else if (observer) {
            observer->OnPlayError(sourceClient.c_str());
        }
    } else if (msg == "playing" || msg == "pause") {
        state_ = msg == "playing" ? kPlayerPlaying : kPlayerPaused;
        RefreshItem(message);
        TakeInt(message, "PlayMode", playMode_);
        {
            std::lock_guard<std::mutex> lock(textMutex_);
            TakeText(message, "file", file_);
            TakeText(message, "Playlist", playlist_);
        }
        if (observer)
            observer->OnPlayStateNotify(sourceClient.c_str());
    }
    // "volume_change", "seek_completed", "stop", "change_playmode" and
    // notifications without "msg": the next status record tells the rest.
}
