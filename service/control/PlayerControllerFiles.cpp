#include "control/PlayerController.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Common.h"
#include "M3uFileParser.h"
#include "UrlUtils.h"
#include "control/ControllerUtil.h"

// What the controller reads and writes on the board: the digital-output
// setting read at every open, the M3U playlists it plays from, and the saved
// volume.

using namespace controller;

// ---------------------------------------------------------------------------
// Digital output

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
