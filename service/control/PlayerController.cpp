#include "control/PlayerController.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common.h"
#include "ControlCommand.h"
#include "M3uFileParser.h"
#include "UrlCredentials.h"
#include "UrlUtils.h"
#include "control/ControlSender.h"
#include "control/ControllerUtil.h"
#include "media/Metadata.h"

// The controller's life cycle, the commands and their replies, the play path
// (playlists, the stop-and-open sequence, digital output, CUE ranges) and the
// saved volume. Engine events, notifications, the status record and the
// outgoing queue are in PlayerControllerEvents.cpp.

using namespace controller;

namespace {

// Set while the control thread handles a command, so that an open made on
// its behalf tells the event path that a client took over.
thread_local bool tInCommand = false;

struct CommandScope {
    CommandScope() { tInCommand = true; }
    ~CommandScope() { tInCommand = false; }
};

// True when a source is open or an open is still pending (a plugin
// converting, a slow network source): a stop acts on either, the engine
// gives a pending open up.
bool HasSource(IPlayerEngine* engine)
{
    return engine && (engine->isOpened() || !engine->isNotLoading());
}

} // namespace

CPlayerController::CPlayerController(EngineFactory factory)
    : factory_(std::move(factory)), clientMetadata_(new CMetadata())
{
}

CPlayerController::~CPlayerController()
{
    if (engine_ || playlist_)
        release();
    ScopedLock lock(queueMutex_);
    for (CControlCommand* m : queue_)
        delete m;
    queue_.clear();
}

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
    releasing_ = true;
    if (engine_) {
        if (engine_->getState() == static_cast<int>(EngineState::Playing))
            engine_->stop();
        engine_->uninit();
        engine_.reset();
    }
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
    std::unique_ptr<CControlCommand> reply(message->MakeReply());
    IPlayerEngine* engine = engine_.get();
    const int fd = message->GetFd();
    bool answer = true;

    if (cmd == "play") {
        onPlay(message, reply.get());
    } else if (cmd == "pause") {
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

void CPlayerController::onPlay(CControlCommand* request, CControlCommand* reply)
{
    IPlayerEngine* engine = engine_.get();
    const int type = request->GetInt("type");
    const std::string file = request->GetString("file");
    int start = SaturatingInt(request->GetDouble("start"));
    int end = SaturatingInt(request->GetDouble("end"));
    const std::string beforeQuery = file.substr(0, file.find('?'));

    if (type == 3 || IsPlaylistFile(beforeQuery)) {
        playType_ = 3;
        {
            ScopedLock lock(stateMutex_);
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
        if (end <= 0)
            end = -1;
        int result;
        if (engine && !engine->isNotLoading()) {
            result = -1;
        } else {
            Log("debug:will play music file:%s", UrlWithoutCredentials(file).c_str());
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
    if (engine->open(copy, startMs, endMs) == 0) {
        Log("PlayFileExt:load music file fails");
        return -5;
    }
    return 0;
}

void CPlayerController::applyDigitOut()
{
    IPlayerEngine* engine = engine_.get();
    const std::string path = BoardPath("/root/zelk/setting.conf");
    if (!engine || !IsRegularFile(path))
        return;
    FILE* f = fopen(path.c_str(), "r");
    if (!f)
        return;
    char line[1024];
    bool continuation = false; // inside the rest of an over-long line
    while (fgets(line, sizeof line, f)) {
        size_t len = strlen(line);
        bool complete = len > 0 && line[len - 1] == '\n';
        bool skip = continuation;
        continuation = !complete;
        if (skip)
            continue;
        const char* word = strstr(line, "digitout");
        if (!word)
            continue;
        const char* p = word + strlen("digitout");
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        int value = 0;
        const char* after = nullptr;
        if (!ParseDecimal(p, value, &after)) {
            Log("debug: digitout setting holds no number");
            break;
        }
        if (value == -1) {
            // keep the mode in force
        } else if (value == 0) {
            Log("direct output dsd stream");
            engine->setOutputMode(static_cast<int>(OutputMode::DsdDirect));
        } else {
            Log("dsd convert to pcm");
            engine->setOutputMode(static_cast<int>(OutputMode::DsdToPcm));
        }
        break;
    }
    fclose(f);
}

// ---------------------------------------------------------------------------
// Playlists

std::string CPlayerController::localPlaylistFolder() const
{
    const char* env = getenv("PLAYLIST_PATH");
    std::string folder = env ? std::string(env) : BoardPath("/root/zelk/playlist/");
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

int CPlayerController::loadPlaylist(const std::string& file)
{
    size_t q = file.find('?');
    std::string pathText =
        (q == std::string::npos || q >= 4096) ? file.substr(0, 1023) : file.substr(0, q);

    std::string value;
    int index = QueryValue(file, "index", value) ? DecimalOrZero(value) : 0;
    std::string key;
    if (!QueryValue(file, "key", key))
        key.clear();

    std::string path;
    if (StartsWithNoCase(pathText, "http://")) {
        if (!HttpPath(pathText, path)) {
            Log("parser url fails");
            return -1;
        }
        Log("parser url ok");
    } else {
        if (pathText.empty() || pathText[0] != '/')
            return -1;
        path = pathText;
    }

    Log("playlist path:%s", path.c_str());
    if (path.empty() || !StartsWithNoCase(path, "/playlist/"))
        return -1;

    if (UriHasPercent(path.c_str()) && !PercentDecode(path)) {
        Log("debug: playlist path is not well encoded");
        return -1;
    }

    // Only the file name is used: the playlist is always read from the
    // local folder, whatever folders (or "..") the reference holds.
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() > 512)
        name.resize(512);
    if (name.empty() || name == "." || name == "..") {
        Log("debug: playlist reference names no file:%s", path.c_str());
        return -1;
    }
    const std::string localFile = localPlaylistFolder() + name;
    Log("local file path:%s", localFile.c_str());

    int count = 0;
    {
        ScopedLock lock(stateMutex_);
        if (!playlist_)
            return -1;
        if (playlist_->GetPath() == localFile && playlist_->GetName() == key) {
            Log("same playlist file");
        } else {
            Log("load new playlist:%s", localFile.c_str());
            playlist_->Clear();
            off_t size = 0;
            if (!IsRegularFile(localFile, &size) || size > kMaxPlaylistBytes ||
                playlist_->LoadFromFile(localFile) != 0) {
                Log("load playlist fails,file:%s", localFile.c_str());
                // The emptied list must not keep the earlier file's path and
                // name, or asking for that file again would meet nothing.
                playlist_.reset(new CM3uFileParser());
                return -1;
            }
            playlist_->SetName(key);
            Log("load playlist ok");
        }
        count = playlist_->Count();
        Log("count=%d,will play index:%d", count, index);
        playlistIndex_ = (index >= 0 && index < count) ? index : 0;
    }
    return playCurrentIndex();
}

int CPlayerController::playCurrentIndex()
{
    std::string uri;
    {
        ScopedLock lock(stateMutex_);
        if (!playlist_ || playlistIndex_ < 0 || playlistIndex_ >= playlist_->Count())
            return -1;
        M3uEntry* entry = playlist_->At(playlistIndex_);
        if (!entry)
            return -1;
        uri = entry->uri;
    }
    return playFile(uri);
}

int CPlayerController::playNext()
{
    if (playType_ != 3)
        return -1;
    {
        ScopedLock lock(stateMutex_);
        int count = playlist_ ? playlist_->Count() : 0;
        ++playlistIndex_;
        if (playlistIndex_ >= count)
            playlistIndex_ = 0;
    }
    return playCurrentIndex();
}

int CPlayerController::playPrevious()
{
    if (playType_ != 3)
        return -1;
    {
        ScopedLock lock(stateMutex_);
        int count = playlist_ ? playlist_->Count() : 0;
        --playlistIndex_;
        if (playlistIndex_ < 0)
            playlistIndex_ = count > 0 ? count - 1 : 0;
    }
    return playCurrentIndex();
}

// ---------------------------------------------------------------------------
// Saved volume

void CPlayerController::readSavedVolume()
{
    const std::string path = BoardPath("/root/zelk/volume");
    int volume = 70;
    if (IsRegularFile(path)) {
        if (FILE* f = fopen(path.c_str(), "r")) {
            char line[256] = {0};
            if (fgets(line, sizeof line, f)) {
                int v = 0;
                const char* end = nullptr;
                if (ParseDecimal(line, v, &end)) {
                    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
                        ++end;
                    if (*end == '\0' && v >= 0 && v <= 100)
                        volume = v;
                }
            }
            fclose(f);
        }
    }
    if (volume == 70 && !IsRegularFile(path))
        Log("debug: no saved volume, using 70");
    volume_ = volume;
}

void CPlayerController::writeSavedVolume(int v)
{
    const std::string path = BoardPath("/root/zelk/volume");
    if (Exists(path) && !IsRegularFile(path)) {
        Log("debug: volume file is not a regular file, not saved");
        return;
    }
    // Written beside and renamed over, so a crash never leaves it half written.
    const std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "wt");
    if (!f)
        return;
    bool ok = fprintf(f, "%d\n", v) > 0;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0)
        unlink(temp.c_str());
}
