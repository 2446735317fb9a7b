// The command controller: dispatches client commands, keeps the play state
// (one item or a playlist, play mode, requester, metadata), drives the
// playback engine and turns its events into notifications and status records.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "control/AirplayStatus.h"
#include "control/RemoteControl.h"
#include "engine/PlayerEngine.h"

class CControlCommand;
class CMetadata;
class CM3uFileParser;
class IControlSender;

class CPlayerController : public IRemoteControlDelegate,
                          public IMessageHandler,
                          public CAirplayServiceDelegate {
public:
    using EngineFactory = std::function<std::unique_ptr<IPlayerEngine>()>;
    using RandomSource = std::function<int()>;

    // Consecutive playback failures after which a playlist stops advancing.
    static constexpr int kMaxFailures = 20;
    // Status records leave at least this far apart.
    static constexpr int kStatusIntervalMs = 500;
    // Messages the outgoing queue holds at most; the oldest is dropped beyond.
    static constexpr size_t kMaxQueued = 1024;

    // factory builds the playback engine at init; an empty factory (or one
    // that gives null) means the service runs without an engine.
    explicit CPlayerController(EngineFactory factory = EngineFactory());
    ~CPlayerController() override;
    CPlayerController(const CPlayerController&) = delete;
    CPlayerController& operator=(const CPlayerController&) = delete;

    void setSender(IControlSender* sender);
    void setAirplayService(IAirplayStatus* airplay);
    // Replaces rand() for the random play mode (tests).
    void setRandomSource(RandomSource source);

    int init();
    void release();
    IPlayerEngine* getPlayer() { return engine_.get(); }

    // IRemoteControlDelegate (control thread).
    void onCommand(CControlCommand* message) override;
    void onTimer(int64_t nowMs) override;
    int onIdle() override;
    // While a status record is wanted: the time until its spacing allows it.
    int idleWorkDueMs() override;
    // A client went away: replies still queued for its socket are dropped, so
    // they cannot reach whoever gets the socket number next.
    void onClientClosed(int fd) override;

    // IMessageHandler (engine threads).
    void onPlayerMessage(int code, int a, int b) override;

    // CAirplayServiceDelegate (receiver threads).
    void onAirplayMetadata() override;
    void onAirplayVolume(int percent) override {}

    int playFile(const std::string& path);
    int PlayFileExt(const std::string& path, int startMs, int endMs);
    void postMessage(CControlCommand* message);
    int sendMessage(CControlCommand* message, bool now);
    int loadPlaylist(const std::string& file);
    int playCurrentIndex();
    void fillStatus(CControlCommand* message);

    // Read-only views for diagnostics and tests.
    int playMode() const { return playMode_.load(); }
    int playType() const { return playType_.load(); }
    int playlistIndex() const;
    int playlistCount() const;
    int failureCount() const { return failureCount_.load(); }
    int savedVolume() const { return volume_.load(); }
    size_t queuedMessages() const;
    std::string sourceClient() const;
    std::string playPath() const;

private:
    void onPlay(CControlCommand* request, CControlCommand* reply);
    int playNext();
    int playPrevious();
    // Automatic advance after an end or a failure in a playlist; gives up
    // (and reports "play_error") after kMaxFailures consecutive failures.
    void playNextAuto();
    void applyDigitOut();
    void clearClientMetadata();
    // Copies the client's texts; false when they have no title and no artist.
    bool readClientMetadata(std::string& title, std::string& artist, std::string& album,
                            std::string& albumArtUrl);
    void readSavedVolume();
    void writeSavedVolume(int v);
    CControlCommand* makeNotification(int fd, int flag, const char* msg);
    // A notification with fd 0 naming the source: "play-type", "playlist"
    // (the play path, when playlist is true), "file", "source-client", "flag" 0.
    CControlCommand* makeSourceNotification(int reportedType, bool playlist, const std::string& file);
    CControlCommand* makeEventNotification();
    void fillAirplayStatus(CControlCommand* message);
    std::string localPlaylistFolder() const;
    int deliver(CControlCommand* message);
    static bool isStatusRecord(const CControlCommand* message);
    // Queues the status record once one is wanted and the previous one left
    // at least kStatusIntervalMs ago (control thread).
    void queueStatusIfDue();

    EngineFactory factory_;
    std::unique_ptr<IPlayerEngine> engine_;
    IControlSender* sender_ = nullptr;
    IAirplayStatus* airplay_ = nullptr;
    RandomSource random_;

    // Held for the whole handling of one command (control thread only).
    std::mutex commandMutex_;

    // Guards the play state below; held only for short reads and writes and
    // never while calling into the engine, so the engine's event path (which
    // must never wait on the command mutex) cannot deadlock against it.
    mutable std::mutex stateMutex_;
    std::string sourceClient_;
    std::string playPath_;
    std::unique_ptr<CM3uFileParser> playlist_;
    int playlistIndex_ = 0;

    std::unique_ptr<CMetadata> clientMetadata_;
    std::atomic<int> playMode_{0};
    std::atomic<int> playType_{1};
    std::atomic<int> clock_{0};
    std::atomic<int> failureCount_{0};
    std::atomic<int> volume_{70};
    // Bumped by every command that stops or opens; openGeneration_ is its
    // value at the last open a command made, taken once that command's stop
    // is done and just before the engine is asked to open. An automatic
    // advance only goes on while the two are equal, so a client's stop or
    // step is never undone or doubled by an event that was already on its way.
    std::atomic<uint64_t> commandGeneration_{0};
    std::atomic<uint64_t> openGeneration_{0};

    mutable std::mutex queueMutex_;
    std::deque<CControlCommand*> queue_;
    std::chrono::steady_clock::time_point lastStatusSent_{};
    bool statusSentOnce_ = false;
    bool statusWanted_ = false;
    std::atomic<bool> releasing_{false};
};
