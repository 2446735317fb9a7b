// The now-playing screen: the playlist, the entry on show with its format,
// progress and play mode, and the status icons. The service-backed
// subclass (ZelkPlayForm) supplies the player operations.
#pragma once

#include "BasicWidget.h"
#include "ListData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

class BatteryIcon;
class ColorSlider;
class MainWindow;
class QLabel;
class QTimer;
class StatusIconRow;
class Ticker;

// The record of the playing entry; the URL comes first (the main window
// reads it from the start of the record). Written and read on the GUI thread
// only; the player's worker thread works on copies.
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

// Copies text into a fixed buffer of `size` bytes, at most `limit`
// characters (bytes of UTF-8, never cutting a character), terminated.
void copyInfoText(char* buffer, int size, int limit, const QString& text);

// The program-wide play mode: 0 loop all, 1 random, 2 loop one, 3 list once.
// Stored without a range test; with the now-playing screen built, mode 3
// also restarts its played list and the screen shows the mode icon. GUI thread.
void applyPlayMode(int mode);
int programPlayMode();

// What the now-playing screens ask of the main window. The program's host
// forwards to the main window; tests put a fake in its place.
class PlayFormHost {
public:
    virtual ~PlayFormHost() = default;
    // OnEvent_QT(code, value): any thread (code 2 comes from the worker).
    virtual void playerEvent(int code, int value) = 0;
    // OnEvent_QT(0, info): playback started; GUI thread.
    virtual void playStarted(const NowPlayingInfo* info) = 0;
    // Leave the now-playing screen; GUI thread.
    virtual void leavePlayForm() = 0;
    // The start-up restore of the last entry; GUI thread.
    virtual void restoreLastPlay(bool busy) = 0;
    // True when the screen receives the keys; GUI thread.
    virtual bool isCurrentScreen(const QWidget* screen) = 0;
    // A message window (title, text, seconds); GUI thread.
    virtual void showMessage(const QString& title, const QString& text, int seconds) = 0;
};
// The host in use: the main window's unless a test set another (null
// restores it). Set it before the screens are built.
PlayFormHost* playFormHost();
void setPlayFormHost(PlayFormHost* host);

class PlayForm : public BasicWidget {
    Q_OBJECT
public:
    explicit PlayForm(QWidget* parent = nullptr);
    ~PlayForm() override;

    // Player operations; the subclass talks to the service. GUI thread.
    virtual void seekTo(int seconds);
    virtual int playUrl(const QString& path, int startSeconds, int endSeconds);
    virtual void stop();
    virtual void setMute(int flag);
    // 0 when the command was sent (the paused flag follows), -1 otherwise.
    virtual int pause();
    virtual int resume();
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
    // "/root/zelk/lastplayfile": the identifier and a line feed.
    void writeLastPlayFile(const QString& id);
    // The playlist from "/root/zelk/LastPlaylist.xml" (empty when unreadable).
    void loadLastPlaylist();
    // The playlist to "/root/zelk/LastPlaylist.xml": the cached record of
    // each entry, or the entry itself where the cache has none.
    void saveLastPlaylist();
    // Stops the time display timer.
    void stopPlayTimer();
    // The play/pause icon shows the picture.
    void showPlayPauseIcon(const QString& path);

    StatusIconRow* statusIcons = nullptr;
    BatteryIcon* batteryIcon = nullptr;
    QTimer* playTimer = nullptr;
    QTimer* seekTimer = nullptr;
    ColorSlider* slider = nullptr;
    QLabel* label = nullptr;    // title
    QLabel* label_2 = nullptr;  // artist
    QLabel* label_4 = nullptr;  // format
    QLabel* label_5 = nullptr;  // play/pause icon
    QLabel* label_7 = nullptr;  // play-mode icon
    QLabel* label_8 = nullptr;  // favourite mark
    Ticker* titleTicker = nullptr;
    Ticker* artistTicker = nullptr;
    // Written also by the player's worker thread, hence atomic.
    std::atomic<int> paused{0};
    std::atomic<uint8_t> notSeeking{1};
    std::atomic<uint8_t> needsRefresh{0};
    uint8_t muted = 0;
    int playTime = 0;
    int seekForward = 0;
    int playSource = 1;     // 1 storage browser, 2 favourites, 3 most played
    QList<ListData> playlist;
    QStringList playedIds;
    int currentIndex = 0;
    QString playPauseIconPath; // the picture the play/pause icon shows
    QString playModeIconPath;  // the picture the play-mode icon shows
    QString favouriteIconPath; // the picture of the favourite mark

public slots:
    void playItem(const ListData& item);
    void setslidervalue(int seconds);
    void reinitplayform();
    void playover();
    void showcurselabel();
    void slidervaluechange();
    void showplaytime();

signals:
    void playstopped();
    void updaterecent();
    void hideplayform();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The record itself (the base's nowPlaying() result).
    NowPlayingInfo* record() { return info_; }
    // Puts a picture on a label and remembers its path.
    void setIconPicture(QLabel* target, QString* memory, const QString& path);
    // Shows the text in the label, or in its ticker when it is too wide.
    void fitText(QLabel* target, Ticker* ticker);
    void resetLabels();
    // False while the screen is hidden; safe from any thread.
    bool shownNow() const { return shown_.load(); }

    MainWindow* owner_ = nullptr;

private:
    NowPlayingInfo* info_ = nullptr;
    std::atomic<bool> shown_{false};
};
