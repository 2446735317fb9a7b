#include "control/PlayerController.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <vector>

#include "Common.h"
#include "ControlCommand.h"
#include "M3uFileParser.h"
#include "UrlCredentials.h"
#include "UrlUtils.h"
#include "control/ControlSender.h"
#include "media/Metadata.h"

namespace {

// Playlist files larger than this are refused rather than read into memory.
constexpr off_t kMaxPlaylistBytes = 16 * 1024 * 1024;

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fputs("\r\n", stdout);
    fflush(stdout);
}

// Set while the control thread handles a command, so that an open made on
// its behalf tells the event path that a client took over.
thread_local bool tInCommand = false;

struct CommandScope {
    CommandScope() { tInCommand = true; }
    ~CommandScope() { tInCommand = false; }
};

// A client's number truncated to an int; huge values saturate, NaN gives 0.
int SaturatingInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// Reads a decimal number after optional blanks. Out-of-range values
// saturate. False when no digit is there.
bool ParseDecimal(const char* text, int& out, const char** end = nullptr)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    errno = 0;
    char* stop = nullptr;
    long long v = strtoll(p, &stop, 10);
    if (stop == p)
        return false;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    out = static_cast<int>(v);
    if (end)
        *end = stop;
    return true;
}

int DecimalOrZero(const std::string& text)
{
    int v = 0;
    return ParseDecimal(text.c_str(), v) ? v : 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t n = strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    size_t n = strlen(suffix);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

bool IsPlaylistFile(const std::string& path)
{
    return EndsWithNoCase(path, ".m3u") || EndsWithNoCase(path, ".m3u8") ||
           EndsWithNoCase(path, ".pls");
}

// The value of one query parameter (at most max bytes); false when absent.
bool QueryValue(const std::string& url, const char* key, std::string& value, size_t max = 255)
{
    std::vector<char> buffer(max + 1, '\0');
    if (GetUrlQueryValue(url.c_str(), key, buffer.data(), max) != 0)
        return false;
    value.assign(buffer.data());
    return true;
}

// Percent-decoding; false for a broken escape and for an escaped NUL (which
// would silently cut the name short).
bool PercentDecode(std::string& text)
{
    if (text.find('\0') != std::string::npos || strcasestr(text.c_str(), "%00") != nullptr)
        return false;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    if (UriDecode(buffer.data()) == nullptr)
        return false;
    text.assign(buffer.data());
    return true;
}

// The path component of an http reference (query already cut off); false
// when the reference does not split or its path is not a valid URI path.
bool HttpPath(const std::string& url, std::string& path)
{
    UriParts parts;
    int result = UriParse(&parts, url.c_str());
    if (result == 0)
        path = parts.path ? parts.path : "";
    UriClear(&parts);
    if (result != 0)
        return false;
    if (path.size() > 1024)
        path.resize(1024);
    return true;
}

// True when the path names a regular file (anything else - a folder, a
// FIFO that would block the reader, a device - is not read).
bool IsRegularFile(const std::string& path, off_t* size = nullptr)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = st.st_size;
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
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
        if (engine && engine->isOpened())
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
        if (engine && engine->isOpened()) {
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
    if (tInCommand)
        openGeneration_ = ++commandGeneration_;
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

void CPlayerController::playNextAuto()
{
    for (;;) {
        if (releasing_)
            return;
        if (commandGeneration_.load() != openGeneration_.load()) {
            Log("debug: a client command came in, no automatic advance");
            return;
        }
        {
            ScopedLock lock(stateMutex_);
            int count = playlist_ ? playlist_->Count() : 0;
            switch (playMode_.load()) {
            case 0:
                ++playlistIndex_;
                if (playlistIndex_ >= count)
                    playlistIndex_ = 0;
                break;
            case 1: {
                int r = random_ ? random_() : rand();
                float ratio = static_cast<float>(r) / 2147483648.0f;
                int i = static_cast<int>(static_cast<float>(count) * ratio);
                if (i < 0)
                    i = 0;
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
    std::unique_ptr<CControlCommand> n(makeEventNotification());
    const int type = playType_;
    const bool single = type == 1 || type == 2;

    switch (code) {
    case static_cast<int>(PlayerMessage::OpenCompleted):
        Log("open music file ok");
        n->SetString("msg", "open_music_completed");
        failureCount_ = 0;
        fillStatus(n.get());
        postMessage(n.release());
        break;
    case static_cast<int>(PlayerMessage::BufferReady):
        Log("call play ...");
        if (engine)
            engine->Play();
        Log("call play ok");
        n->SetString("msg", "playing");
        postMessage(n.release());
        break;
    case static_cast<int>(PlayerMessage::PlayCompleted):
        Log("play  completed ");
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
        if (engine)
            engine->stop();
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

CControlCommand* CPlayerController::makeNotification(int fd, int flag, const char* msg)
{
    CControlCommand* n = new CControlCommand(fd);
    n->SetCmd("notify");
    n->SetString("source-client", sourceClient());
    n->SetInt("flag", flag);
    n->SetString("msg", msg);
    return n;
}

CControlCommand* CPlayerController::makeEventNotification()
{
    IPlayerEngine* engine = engine_.get();
    CControlCommand* n = new CControlCommand(0);
    n->SetCmd("notify");
    const int type = playType_;
    n->SetInt("play-type", type);
    std::string path, client;
    {
        ScopedLock lock(stateMutex_);
        path = playPath_;
        client = sourceClient_;
    }
    if (type == 3)
        n->SetString("playlist", path);
    n->SetString("file", engine ? UrlWithoutCredentials(engine->getUrl()) : std::string());
    n->SetString("source-client", client);
    n->SetInt("flag", 0);
    return n;
}

void CPlayerController::onAirplayMetadata()
{
    CControlCommand* n = new CControlCommand(0);
    n->SetCmd("notify");
    n->SetInt("play-type", 4);
    std::string path, client;
    {
        ScopedLock lock(stateMutex_);
        path = playPath_;
        client = sourceClient_;
    }
    if (playType_ == 3)
        n->SetString("playlist", path);
    n->SetString("file", "airplay");
    n->SetString("source-client", client);
    n->SetInt("flag", 0);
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
    message->SetInt("mode", mode);
    message->SetInt("State", state);
    message->SetInt("clock", clock_);
}

void CPlayerController::fillAirplayStatus(CControlCommand* message)
{
    IPlayerEngine* engine = engine_.get();
    const bool playing = airplay_ && airplay_->getState() == 3;
    if (playing) {
        std::string title, artist, album;
        airplay_->getMetadataTexts(title, artist, album);
        message->SetInt("isPlaying", 1);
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
    if (idleWorkDueMs() != 0)
        return; // not wanted, or held back by the spacing
    {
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
    if (!statusSentOnce_)
        return 0;
    const auto left = std::chrono::milliseconds(kStatusIntervalMs) -
                      (std::chrono::steady_clock::now() - lastStatusSent_);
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

void CPlayerController::postMessage(CControlCommand* message)
{
    if (!message)
        return;
    CControlCommand* dropped = nullptr;
    {
        ScopedLock lock(queueMutex_);
        if (isStatusRecord(message)) {
            for (CControlCommand*& m : queue_) {
                if (isStatusRecord(m)) {
                    dropped = m; // the newer record takes the waiting one's place
                    m = message;
                    message = nullptr;
                    break;
                }
            }
        }
        if (message) {
            if (queue_.size() >= kMaxQueued) {
                dropped = queue_.front();
                queue_.pop_front();
                Log("debug: outgoing queue full, oldest message dropped");
            }
            queue_.push_back(message);
        }
    }
    delete dropped;
    if (sender_)
        sender_->wake();
}

int CPlayerController::deliver(CControlCommand* message)
{
    if (!sender_)
        return -1;
    const std::string cmd = message->GetCmd();
    if (cmd == "notify" || cmd == "query")
        return sender_->Broadcast(message);
    return sender_->SendCommandResponse(message);
}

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
            if ((*it)->GetFd() == fd && cmd != "notify" && cmd != "query") {
                dropped.push_back(*it);
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (CControlCommand* m : dropped)
        delete m;
}

int CPlayerController::onIdle()
{
    queueStatusIfDue();
    CControlCommand* message = nullptr;
    {
        ScopedLock lock(queueMutex_);
        if (queue_.empty())
            return -1;
        message = queue_.front();
        queue_.pop_front();
    }
    if (!message)
        return -1;
    const bool status = isStatusRecord(message);
    deliver(message);
    if (status) {
        lastStatusSent_ = std::chrono::steady_clock::now();
        statusSentOnce_ = true;
    }
    delete message;
    return 0; // a message was taken, whatever its send gave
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
