#include "PlayForm.h"

#include "StatusIcons.h"

#include <QTimer>

PlayForm::PlayForm(QWidget* parent) : BasicWidget(parent)
{
    setObjectName(QStringLiteral("PlayForm"));
    setGeometry(0, 0, 800, 480);
    setWindowFlags(Qt::FramelessWindowHint);
    statusIcons = new StatusIconRow(this);
    batteryIcon = new BatteryIcon(this);
    playTimer = new QTimer(this);
}

PlayForm::~PlayForm()
{
    delete statusIcons;
}

void PlayForm::seekTo(int) {}
int PlayForm::playUrl(const QString&, int, int) { return 0; }
void PlayForm::stop() {}
void PlayForm::setMute(int) {}
void PlayForm::pause() {}
void PlayForm::resume() {}
void PlayForm::seek(int) {}
int PlayForm::position() { return 0; }
NowPlayingInfo* PlayForm::nowPlaying() { return nullptr; }
void PlayForm::rateLabel(char* buffer, int size)
{
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
}
void PlayForm::setVolume(int) {}
int PlayForm::volume() { return 0; }
void PlayForm::refreshPlayInfo() {}
int PlayForm::isPlaying() { return 0; }
void PlayForm::onPlayTimer() {}

void PlayForm::setPlaylist(const QList<ListData>&, int) {}
int PlayForm::playById(const QString&, bool) { return playlist.isEmpty() ? -1 : 0; }
ListData* PlayForm::currentItem()
{
    return currentIndex >= 0 && currentIndex < playlist.size() ? &playlist[currentIndex] : nullptr;
}
void PlayForm::playPrevious() {}
void PlayForm::playNext() {}
void PlayForm::playNextByMode() {}
void PlayForm::skipNext() {}
void PlayForm::cyclePlayMode() {}
void PlayForm::showPlayModeIcon() {}
int PlayForm::currentPlayMode() const { return 0; }
void PlayForm::startSeek(int) {}
void PlayForm::endSeek() {}
void PlayForm::stopPlayback() { playlist.clear(); }
void PlayForm::clearPlayInfo() {}
void PlayForm::toggleMute() {}
void PlayForm::pausePlay() { paused = 1; }
void PlayForm::resumePlay() { paused = 0; }
void PlayForm::setPlayerVolume(int) {}
int PlayForm::playerVolume() { return volume(); }
void PlayForm::setPlayerMute(int) {}
void PlayForm::setOwner(MainWindow* owner) { owner_ = owner; }
void PlayForm::setNeedsRefresh(int flag) { needsRefresh = static_cast<uint8_t>(flag); }
void PlayForm::writeLastPlayFile(const QString&) {}
void PlayForm::loadLastPlaylist() {}
void PlayForm::saveLastPlaylist() {}
void PlayForm::stopPlayTimer() { playTimer->stop(); }
void PlayForm::showPlayPauseIcon(const QString& path) { playPauseIconPath = path; }

void PlayForm::playItem(const ListData&) {}
void PlayForm::setslidervalue(int) {}
void PlayForm::reinitplayform() {}
void PlayForm::playover() { emit playstopped(); }
void PlayForm::showcurselabel() {}
void PlayForm::slidervaluechange() {}
