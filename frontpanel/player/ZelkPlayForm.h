// The now-playing screen backed by the playback service through the
// player client, which it creates and observes.
//
// Threads: the constructor, the slots, the timers and the PlayForm
// operations run on the GUI thread; the observer operations on the client's
// worker thread. The worker never touches a widget, the record or the
// playlist: it works on copies under `shared_` and hands events to the GUI
// thread through queued signals.
#pragma once

#include "PlayForm.h"
#include "PlayerObserver.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CZelkPlayer;
class QTimer;

class ZelkPlayForm : public PlayForm, public MPlayerObserver {
    Q_OBJECT
public:
    // Connects to 127.0.0.1 at `port` (the control port: SONVERA_PORT, else 9999).
    explicit ZelkPlayForm(QWidget* parent = nullptr, int port = -1);
    ~ZelkPlayForm() override;

    void seekTo(int seconds) override;
    int playUrl(const QString& path, int startSeconds, int endSeconds) override;
    void stop() override;
    void setMute(int flag) override;
    int pause() override;
    int resume() override;
    void seek(int seconds) override;
    int position() override;
    NowPlayingInfo* nowPlaying() override;
    void rateLabel(char* buffer, int size) override;
    void setVolume(int value) override;
    int volume() override;
    void refreshPlayInfo() override;
    int isPlaying() override;
    void onPlayTimer() override;

    // Brings the record up to date from the client's mirrors and stores the
    // playing file's format in the metadata cache. GUI or worker thread.
    virtual void syncPlayInfo();

    void OnPlayerInitialized() override;
    void OnPlayBegin(const char* sourceClient) override;
    void OnPlayCompleted(const char* sourceClient) override;
    void OnPlayError(const char* sourceClient) override;
    void OnPlayStateNotify(const char* sourceClient) override;
    void OnQueryCompleted(const char* sourceClient) override;

    CZelkPlayer* player() const { return player_.get(); }
    int playPhase() const { return playPhase_; }
    int autoPlayPhase() const { return autoPlayPhase_; }
    // The path of the last play request that passed the checks (board path).
    QString requestedUrl() const { return url_; }

    // The address the service opens for a board path: a local file under
    // BOARD_ROOT by its real path; "/dev/sr0" and network addresses as they are.
    static QString serviceAddress(const QString& path);
    // The board path of a file the service reports (the inverse).
    static QString boardAddress(const std::string& file);

signals:
    void playBeginEvent();
    void autoPlayNotify();
    void showPlayFailSignal(int error, QString msg);

public slots:
    void zelk_player_timer();
    void auto_play_process();
    void onPlayBeginEvent();
    void onShowPlayFailMsg(int error, QString msg);

private:
    // What one sync computes from the client; either thread.
    struct Snapshot {
        NowPlayingInfo info;
        bool storeFormat = false; // an open source of this entry with a usable format
        QString id;               // identifier of the record's url
    };
    Snapshot takeSnapshot();
    // State a guarded operation needs: a player in a state above 2 or -1.
    bool guarded() const;
    bool isOwn(const char* sourceClient) const;
    void reportPlayCompleted(const char* sourceClient);
    // Stores the format in the cache row of the identifier (once per change).
    void storeFormat(const Snapshot& snap);

    std::unique_ptr<CZelkPlayer> player_;
    QString url_; // GUI thread
    std::atomic<int> autoPlayPhase_{1};
    std::atomic<int> playPhase_{0};
    std::atomic<int64_t> lastStateChange_{0};
    std::atomic<int> lastState_{0};
    // A status record has carried the service's volume since the last
    // (re)connection; until then the client's volume is not the service's.
    std::atomic<bool> volumeKnown_{false};
    // The first status record after the registration found the service busy.
    std::atomic<bool> autoPlayBusy_{false};
    QTimer* playerTimer_ = nullptr;

    // Guards requestUrl_ (a copy of url_ for the worker), lastTitle_ (the
    // title of the last sync, in place of the title label), and
    // storedFormat_ (the last format written to the cache).
    std::mutex shared_;
    QString requestUrl_;
    QString lastTitle_;
    QString storedFormat_;
};
