// The now-playing screen: the playlist, the entry on show with its format,
// progress and play mode, and the status icons. The service-backed
// subclass (ZelkPlayForm) supplies the player operations.
#pragma once

#include "BasicWidget.h"
#include "ListData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class BatteryIcon;
class MainWindow;
class QLabel;
class QTimer;
class StatusIconRow;

// The record of the playing entry; the URL comes first (the main window
// reads it from the start of the record).
struct NowPlayingInfo {
    char url[2048] = {};
    char title[512] = {};
    char artist[512] = {};
    int bitsPerSample = 0;
    int sampleRate = 0;
    int isDsd = 0;
    int duration = 0;   // seconds
    int volume = 0;
    int mute = 0;
    int isLocal = 0;
};

class PlayForm : public BasicWidget {
    Q_OBJECT
public:
    explicit PlayForm(QWidget* parent = nullptr);
    ~PlayForm() override;

    // Player operations; the subclass talks to the service.
    virtual void seekTo(int seconds);
    virtual int playUrl(const QString& path, int startSeconds, int endSeconds);
    virtual void stop();
    virtual void setMute(int flag);
    virtual void pause();
    virtual void resume();
    virtual void seek(int seconds);
    virtual int position();
    virtual NowPlayingInfo* nowPlaying();
    virtual void rateLabel(char* buffer, int size);
    virtual void setVolume(int value);
    virtual int volume();
    virtual void refreshPlayInfo();
    virtual int isPlaying();
    virtual void onPlayTimer();

    // Replaces the playlist with the listing's playable entries and plays `index`.
    void setPlaylist(const QList<ListData>& list, int index);
    // -1 when the playlist is empty, else 0.
    int playById(const QString& id, bool noPlay);
    ListData* currentItem();
    void playPrevious();
    void playNext();
    void playNextByMode();
    void skipNext();
    void cyclePlayMode();
    void showPlayModeIcon();
    int currentPlayMode() const;
    void startSeek(int forward);
    void endSeek();
    void stopPlayback();
    void clearPlayInfo();
    void toggleMute();
    void pausePlay();
    void resumePlay();
    void setPlayerVolume(int value);
    int playerVolume();
    void setPlayerMute(int flag);
    void setOwner(MainWindow* owner);
    void setNeedsRefresh(int flag);
    void writeLastPlayFile(const QString& id);
    void loadLastPlaylist();
    void saveLastPlaylist();
    // Stops the time display timer.
    void stopPlayTimer();
    // The play/pause icon shows the picture.
    void showPlayPauseIcon(const QString& path);

    StatusIconRow* statusIcons = nullptr;
    BatteryIcon* batteryIcon = nullptr;
    QTimer* playTimer = nullptr;
    int paused = 0;
    uint8_t notSeeking = 1;
    uint8_t muted = 0;
    int playSource = 1;     // 1 storage browser, 2 favourites, 3 most played
    QList<ListData> playlist;
    QStringList playedIds;
    int currentIndex = 0;
    uint8_t needsRefresh = 0;
    QString playPauseIconPath; // the picture the play/pause icon shows

public slots:
    void playItem(const ListData& item);
    void setslidervalue(int seconds);
    void reinitplayform();
    void playover();
    void showcurselabel();
    void slidervaluechange();

signals:
    void playstopped();
    void updaterecent();
    void hideplayform();

protected:
    MainWindow* owner_ = nullptr;
};
