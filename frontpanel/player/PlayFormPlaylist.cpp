// The now-playing screen's playlist: playing an entry, moving by play mode,
// and keeping the last entry and the playlist across restarts.
#include "PlayForm.h"

#include "CommandRunner.h"
#include "MediaConvert.h"
#include "MediaDb.h"
#include "MediaLibraryMgr.h"
#include "PlaylistXml.h"
#include "ProgramState.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Both paths go through boardPath before use. The first file holds one id, the second the playlist
// as XML.
const char kLastPlayFile[] = "/root/zelk/lastplayfile";
const char kLastPlaylist[] = "/root/zelk/LastPlaylist.xml";

QString lastComponent(const QString& url)
{
    // "/music/a.flac" gives "a.flac". Without a slash the whole text is returned, and a trailing
    // slash gives an empty text.
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? url : url.mid(slash + 1);
}

} // namespace

// Playing, stepping and choosing all end here. It does not touch currentIndex, so callers set that
// first.
void PlayForm::playItem(const ListData& entry)
{
    // A copy: the entry may live in the playlist that this call changes.
    ListData item = entry;
    playingUrl = item.url;
    qDebug() << "playfilename1111111111111111" << item.url;
    playTime = 0;
    paused = 0;
    qDebug() << "clear pause flag";
    if (gMediaDb != nullptr)
        gMediaDb->addToRecent(&item);
    qDebug() << "PlayFile1111111111111111" << item.start << item.end;

    NowPlayingInfo* info = record();
    *info = NowPlayingInfo();
    copyInfoText(info->url, sizeof info->url, 2047, item.url);
    copyInfoText(info->artist, sizeof info->artist, 511, item.artist);
    copyInfoText(info->title, sizeof info->title, 511,
                 item.title.isEmpty() ? lastComponent(item.url) : item.title);
    info->bitsPerSample = item.bitsPerSample;
    // The value is copied as listed, so a rate code of 64 stays here and sets isDsd to 1, while
    // 44100 or an unknown 0 gives 0.
    info->sampleRate = item.sampleRate;
    // DSD streams carry a rate code (64..1026) in place of a rate.
    info->isDsd = item.sampleRate > 0 && item.sampleRate < 8000 ? 1 : 0;
    info->isLocal = 1;

    writeLastPlayFile(item.id);
    playUrl(item.url, item.start, item.end);
    // Each id is kept once, so replaying an entry does not raise the count that play mode 3
    // compares with the playlist size.
    if (!playedIds.contains(item.id)) {
        qDebug() << "debug:add to played list" << item.id;
        playedIds.append(item.id);
    }
    needsRefresh = 1;
}

// Replaces the playlist with the files of the list and plays the entry at index. With an index out
// of range or on a folder, the list is still replaced and saved, but nothing starts and
// currentIndex keeps its old value.
void PlayForm::setPlaylist(const QList<ListData>& list, int index)
{
    // Dropping folders shifts positions, so the chosen entry is found again by id: with folder, a,
    // b and index 2, b ends up at position 1.
    ListData chosen;
    int chosenPos = index;
    const bool haveChosen = index >= 0 && index < list.size();
    if (haveChosen)
        chosen = list.at(index);
    playlist.clear();
    playedIds.clear();
    for (const ListData& entry : list) {
        if (entry.isContainer != 0)
            continue;
        playlist.append(entry);
        if (haveChosen && entry.id == chosen.id) {
            chosenPos = playlist.size() - 1;
            chosen = entry;
        }
    }
    // A chosen folder has no place among the files.
    if (haveChosen && chosen.isContainer != 0)
        chosenPos = -1;
    // The chosen entry is asked for first and the list written right after,
    // before this returns: writing a large list first would hold the start
    // of playback for as long as the writing takes.
    if (haveChosen && chosenPos >= 0 && chosenPos < playlist.size()) {
        currentIndex = chosenPos;
        playItem(playlist.at(currentIndex));
    }
    saveLastPlaylist();
}

// Makes the entry with this id current, or the first entry when no id matches. With noPlay set
// only currentIndex moves. Returns -1 only for an empty playlist.
int PlayForm::playById(const QString& id, bool noPlay)
{
    if (playlist.isEmpty())
        return -1;
    currentIndex = 0;
    for (int i = 0; i < playlist.size(); ++i) {
        if (playlist.at(i).id == id) {
            currentIndex = i;
            break;
        }
    }
    if (!noPlay)
        playItem(playlist.at(currentIndex));
    return 0;
}

// The pointer leads into the playlist itself, so it must not be kept across a change of the list.
ListData* PlayForm::currentItem()
{
    return currentIndex >= 0 && currentIndex < playlist.size() ? &playlist[currentIndex] : nullptr;
}

void PlayForm::playPrevious()
{
    if (playlist.isEmpty())
        return;
    --currentIndex;
    // Stepping back from 0 gives -1 and wraps to the last entry. An index left beyond a shorter
    // new list lands there too.
    if (currentIndex < 0 || currentIndex >= playlist.size())
        currentIndex = playlist.size() - 1;
    playItem(playlist.at(currentIndex));
}

void PlayForm::playNext()
{
    if (playlist.isEmpty())
        return;
    ++currentIndex;
    if (currentIndex >= playlist.size() || currentIndex < 0)
        currentIndex = 0;
    playItem(playlist.at(currentIndex));
}

// Unlike playNext this follows the play mode, so in mode 2 the same entry starts again and in mode
// 3 a finished list leaves the screen.
void PlayForm::skipNext()
{
    if (playlist.isEmpty())
        return;
    clearPlayInfo();
    playNextByMode();
}

void PlayForm::playNextByMode()
{
    if (playlist.isEmpty())
        return;
    switch (programPlayMode()) {
    case 0:
        qDebug() << "current play mode loop";
        playNext();
        break;
    case 1: {
        qDebug() << "current play mode random";
        const float r = static_cast<float>(random()) / 2147483648.0f;
        int index = static_cast<int>(static_cast<float>(playlist.size()) * r);
        // random() reaches 2147483647, which rounds to 2147483648 as a float, so r can be exactly
        // 1 and the index equal to the size. Otherwise 10 entries and r = 0.37 give index 3.
        if (index >= playlist.size())
            index = playlist.size() - 1;
        currentIndex = index;
        playItem(playlist.at(currentIndex));
        break;
    }
    case 2:
        qDebug() << "current play mode loop one";
        if (currentIndex < 0 || currentIndex >= playlist.size())
            currentIndex = 0;
        playItem(playlist.at(currentIndex));
        break;
    case 3:
        qDebug() << "current play mode list loop once";
        qDebug() << "played count" << playedIds.size();
        // playNext wraps, so a start in the middle still covers the whole list: with three entries
        // started at index 2, the order is 2, 0, 1, and the next call leaves the screen.
        if (playedIds.size() < playlist.size()) {
            playNext();
        } else {
            qDebug() << "list loop completed";
            playFormHost()->leavePlayForm();
        }
        break;
    default:
        break;
    }
}

void PlayForm::writeLastPlayFile(const QString& id)
{
    QFile file(boardPath(QLatin1String(kLastPlayFile)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "cannot write the last play file:" << file.errorString();
        return;
    }
    QByteArray line = id.toUtf8();
    // A line break inside the id would split it, as the file holds the id on a single line.
    line.replace('\n', QByteArray());
    line.append('\n');
    if (file.write(line) != line.size())
        qWarning() << "cannot write the last play file:" << file.errorString();
}

void PlayForm::saveLastPlaylist()
{
    CMetadataCacheMgr* cache = CMediaLibraryMgr::getInstance()->metadataCache();
    // The cache rows are read a slice of the list at a time, in one query
    // each, rather than one query per entry (a folder of 10,000 files is
    // 10,000 entries); a slice's rows are dropped once copied.
    constexpr int kSlice = 500;
    CMediaItemList items;
    std::unordered_map<std::string, CMediaItemExt> cached;
    for (int from = 0; from < playlist.size(); from += kSlice) {
        // The last slice may be short: 1200 entries give 0 to 500, 500 to 1000 and 1000 to 1200,
        // with the end excluded.
        const int to = std::min(from + kSlice, static_cast<int>(playlist.size()));
        cached.clear();
        bool batched = false;
        if (cache != nullptr) {
            std::vector<std::string> keys;
            keys.reserve(static_cast<size_t>(to - from));
            for (int i = from; i < to; ++i)
                keys.push_back(stdText(playlist.at(i).id));
            // A negative result means the query failed, and the slice then falls back to one read
            // per entry below.
            batched = cache->readMediaItems(keys, &cached) >= 0;
        }
        for (int i = from; i < to; ++i) {
            const ListData& entry = playlist.at(i);
            auto* item = new CMediaItemExt();
            // The cached record carries the most complete data; an entry the
            // cache does not hold is kept as the listing gave it.
            const std::string key = stdText(entry.id);
            bool found = false;
            if (batched) {
                auto hit = cached.find(key);
                if (hit != cached.end()) {
                    *item = hit->second;
                    found = true;
                }
            } else if (cache != nullptr) {
                found = cache->readMediaItem(key, item) == 0;
            }
            if (!found) {
                // A new object ensures that nothing a failed read left behind mixes with the
                // listing's data.
                delete item;
                item = new CMediaItemExt();
                toMediaItem(&entry, item);
            }
            items.push_back(item);
        }
    }
    const QByteArray path = boardPath(QLatin1String(kLastPlaylist)).toUtf8();
    if (savePlaylistXml(&items, path.constData()) != 0)
        qWarning() << "cannot write the last playlist" << kLastPlaylist;
}

void PlayForm::loadLastPlaylist()
{
    // Cleared before the read, so a failed load leaves an empty playlist rather than the old one.
    playlist.clear();
    CMediaItemList items;
    const QByteArray path = boardPath(QLatin1String(kLastPlaylist)).toUtf8();
    if (loadPlaylistXml(&items, path.constData()) != 0)
        return;
    for (size_t i = 0; i < items.size(); ++i) {
        const CMediaItemExt* item = items.ext(i);
        if (item == nullptr)
            continue;
        ListData entry;
        toListData(item, &entry);
        playlist.append(entry);
    }
}
