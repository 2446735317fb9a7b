// The record's refresh from the player client. It runs on the GUI thread
// (redraws) and on the client's worker thread (status records): the worker
// computes a copy and stores the format in the cache; only the GUI thread
// writes the record, the playlist and the volume setting.
#include "ZelkPlayForm.h"

#include "DeviceSettings.h"
#include "LongPressKeyChecker.h"
#include "MediaItem.h"
#include "MediaLibraryMgr.h"
#include "ZelkPlayer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace {

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

QString lastComponent(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? file : file.substr(slash + 1));
}

} // namespace

ZelkPlayForm::Snapshot ZelkPlayForm::takeSnapshot()
{
    Snapshot snap;
    NowPlayingInfo& info = snap.info;
    const std::string file = player_->GetCurrentFile();
    const std::string title = player_->GetTitle();
    const int rate = player_->GetSampleRate();
    const int bits = player_->GetBitsPerSample();
    const int state = player_->GetState();
    info.sampleRate = rate;
    info.bitsPerSample = bits;
    info.isDsd = rate >= 64 && rate <= 1026 ? 1 : 0;
    copyInfoText(info.title, sizeof info.title, 255,
                 title.empty() ? lastComponent(file) : QString::fromStdString(title));
    copyInfoText(info.artist, sizeof info.artist, 255, QString::fromStdString(player_->GetArtist()));
    info.duration = static_cast<int>(static_cast<float>(player_->GetDuration()) / 1000.0f);
    info.volume = player_->GetVolume();
    info.mute = player_->IsMute();

    QString request;
    {
        std::lock_guard<std::mutex> lock(shared_);
        request = requestUrl_;
    }
    // Whose file is open: this screen's request (an audio-CD track plays
    // "/dev/sr0"), or someone else's, named by its board path.
    const QString address = serviceAddress(request);
    const bool cdTrack = request.endsWith(QLatin1String(".cdda"));
    const QString opened = QString::fromStdString(file);
    const bool ours = !request.isEmpty() && !file.empty() &&
                      (opened == address || (cdTrack && opened.compare(QLatin1String("/dev/sr0"),
                                                                      Qt::CaseInsensitive) == 0));
    QString url = ours || file.empty() ? request : boardAddress(file);
    if (url.compare(QLatin1String("/dev/sr0"), Qt::CaseInsensitive) == 0)
        url = QStringLiteral("/storage/audioCD/") + QString::fromUtf8(info.title) + QStringLiteral(".cdda");
    copyInfoText(info.url, sizeof info.url, 2047, url);

    // Only a source this screen opened, with a real format, outside AirPlay,
    // says anything about the entry's format.
    const bool open = state >= kPlayerOpening && state <= kPlayerSeeking;
    snap.storeFormat = ours && open && rate > 0 && bits > 0 && player_->GetPlayType() != 4;
    if (snap.storeFormat)
        snap.id = QString::fromStdString(MediaItemId(request.toStdString(), false, 0));
    return snap;
}

void ZelkPlayForm::storeFormat(const Snapshot& snap)
{
    const QString key = snap.id + QLatin1Char('/') + QString::number(snap.info.sampleRate) +
                        QLatin1Char('/') + QString::number(snap.info.bitsPerSample);
    {
        std::lock_guard<std::mutex> lock(shared_);
        if (storedFormat_ == key)
            return;
        storedFormat_ = key;
    }
    CMetadataCacheMgr* cache = CMediaLibraryMgr::getInstance()->metadataCache();
    if (cache == nullptr)
        return;
    CMediaItemExt item;
    if (cache->readMediaItem(snap.id.toStdString(), &item) != 0)
        return;
    if (item.SampleRate == snap.info.sampleRate && item.bitsPerSample == snap.info.bitsPerSample)
        return;
    item.SampleRate = snap.info.sampleRate;
    item.bitsPerSample = snap.info.bitsPerSample;
    cache->updateAudioFormat(&item);
}

void ZelkPlayForm::syncPlayInfo()
{
    if (!player_ || playPhase_ == 1)
        return;
    // Read before the snapshot: once it is set the client's volume is the
    // service's, so the snapshot cannot hold the start value any more.
    const bool volumeKnown = volumeKnown_;
    const Snapshot snap = takeSnapshot();
    const QString title = QString::fromUtf8(snap.info.title);
    bool titleChanged = false;
    {
        std::lock_guard<std::mutex> lock(shared_);
        titleChanged = title != lastTitle_;
        lastTitle_ = title;
    }
    if (snap.storeFormat)
        storeFormat(snap);

    if (onGuiThread()) {
        NowPlayingInfo* info = record();
        copyInfoText(info->url, sizeof info->url, 2047, QString::fromUtf8(snap.info.url));
        copyInfoText(info->title, sizeof info->title, 511, title);
        copyInfoText(info->artist, sizeof info->artist, 511, QString::fromUtf8(snap.info.artist));
        info->sampleRate = snap.info.sampleRate;
        info->bitsPerSample = snap.info.bitsPerSample;
        info->isDsd = snap.info.isDsd;
        info->duration = snap.info.duration;
        info->mute = snap.info.mute;
        if (volumeKnown) {
            info->volume = snap.info.volume;
            if (!CLongPressKeyChecker::instance()->isLongPress())
                settingVolume = snap.info.volume;
        } else {
            info->volume = settingVolume;
        }
        if (snap.storeFormat) {
            ListData* entry = currentItem();
            if (entry != nullptr && entry->id == snap.id) {
                entry->sampleRate = snap.info.sampleRate;
                entry->bitsPerSample = snap.info.bitsPerSample;
            }
        }
    }
    if (titleChanged)
        needsRefresh = 1;
}
