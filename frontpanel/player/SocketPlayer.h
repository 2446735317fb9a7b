// The front panel's client of the playback service: one TCP connection to
// the control server, the commands the front panel sends, mirrors of the
// service's play state and of the track being played, and events for one
// MPlayerObserver.
//
// Threads: the owner (the GUI thread) sets the client up, connects, and
// issues commands; the TCP client's worker thread delivers everything that
// arrives, updates the mirrors and calls the observer. Getters may be called
// from either thread. Every message sent is followed by a 50 ms pause of the
// sending thread, under the send lock, so two threads' frames never mix.
#pragma once

#include "FrameCutter.h"
#include "PlayerItem.h"
#include "PlayerObserver.h"
#include "PlayerState.h"
#include "TcpClient.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

class CControlCommand;

class CSocketPlayer : public MTcpSocketObserver {
public:
    static constexpr int kReconnectLimit = 600;
    static constexpr int kSendPauseMs = 50;

    // Host 127.0.0.1, the control port (SONVERA_PORT, else 9999), state 0.
    CSocketPlayer();
    // Ends the connection (joins the worker) before anything else goes.
    // Owner thread; never from inside one of the observer's calls.
    ~CSocketPlayer() override;
    CSocketPlayer(const CSocketPlayer&) = delete;
    CSocketPlayer& operator=(const CSocketPlayer&) = delete;

    // Owner thread, before Connect.
    void SetServer(const std::string& host, int port);
    void SetObserver(MPlayerObserver* observer) { observer_ = observer; }

    // Owner thread, does not block: starts connecting; registration follows
    // on the worker. -1 (and nothing done) unless the client is new; 0
    // otherwise, with state 1, or -2 when the connect could not start.
    int Connect(const std::string& clientName, int clientType);
    // Owner thread (its 1-second timer while the state is -2); joins the old
    // worker, then connects afresh. 0 when a connection was started, -1
    // without a TCP client, when called from a callback, or when the connect
    // could not start (state -2).
    int Reconnect();
    // Owner thread: ends the connection and drops the TCP client (joins the
    // worker). The state is left as it is.
    void Disconnect();
    // Owner thread, never from inside one of the observer's calls: ends the
    // connection and drops the TCP client whatever the state, joining the
    // worker; no observer call runs once it returns. The state is left as it is.
    void Shutdown();

    // Commands. Owner thread (register also from the worker);
    // each blocks for the send and its 50 ms pause. 0 when the message was
    // sent; -1 when the state does not allow it (nothing sent, nothing
    // changed) or the send failed.
    int Register(const std::string& name, int type);
    int Unregister();
    int Play(const PlayerItem& item, int startMs, int endMs);
    int PlayFile(const std::string& path, int startMs = 0, int endMs = -1);
    int Resume();
    int Pause();
    int Seek(int positionMs);
    int Stop();
    int Mute(int value);
    int SetVolume(int value);
    int SetPlayMode(int value);
    int Query();

    // Mirrors (any thread; texts are copies).
    int GetState() const { return state_; }
    int GetVolume() const { return volume_; }
    int IsMute() const { return isMute_; }
    int IsPlaying() const { return isPlaying_; }
    int GetDuration() const { return duration_; }
    int GetPosition() const { return position_; }
    int GetSampleRate() const { return sampleRate_; }
    int GetChannels() const { return channels_; }
    int GetBitsPerSample() const { return bitsPerSample_; }
    int GetPlayMode() const { return playMode_; }
    int GetPlayType() const { return playType_; }
    int GetReconnectCount() const { return reconnectCount_; }
    // The connection ended (or never came up) and no registration has been
    // answered since: the outage was logged once and the connection's own
    // diagnostics stay quiet until the service answers again.
    bool IsServiceAway() const { return serviceAway_; }
    // Reconnect calls since the outage began (0 outside an outage).
    int ReconnectsWhileAway() const { return serviceAway_ ? awayRetries_.load() : 0; }
    bool IsModePending() const { return modePending_; }
    std::string GetCurrentFile() const;
    std::string GetPlaylist() const;
    std::string GetTitle() const;
    std::string GetArtist() const;
    std::string GetAlbum() const;
    std::string GetAlbumArtUrl() const;
    PlayerItem GetCurrentItem() const;
    std::string GetClientName() const;

    // MTcpSocketObserver: the TCP client's worker thread.
    void OnConnected(int code) override;
    void OnDataReceived(const char* data, int length) override;
    void OnClosed() override;
    int OnSendReady(int offset, int pending) override;
    void OnSocketError(int code) override;

    // The one-shot timer's callback of the reconnect request: reconnects the
    // player it is given (nothing when null). Returns 0.
    static int OnReconnectTimer(CSocketPlayer* player);

protected:
    // Frames the command and sends it with the pause; any thread. The bytes
    // sent, -1 for a missing command, an empty frame or no connection.
    int Send(CControlCommand* command);
    // One frame cut from the stream: worker thread.
    void HandleMessage(const std::string& frame);

private:
    // A fresh message with "client-name", for the commands that carry it.
    std::unique_ptr<CControlCommand> NewCommand(const char* cmd) const;
    void ClearModePending();
    // Closes the TCP client (joining its worker) and drops it; owner thread.
    void EndConnection();
    void CountCloseAndRequestReconnect();
    // Worker thread. The first close or error since the last registration
    // starts an outage: one line, and the TCP client goes quiet.
    void BeginOutage();
    // Worker thread, on the register reply: one line when an outage ends.
    void EndOutage();
    // Counts a dropped frame; true when it should still be logged.
    bool LogDroppedFrame();

    // Handling of what arrives (worker thread).
    void HandleStatus(const CControlCommand& message);
    void HandleNotify(const CControlCommand& message);
    void RefreshItem(const CControlCommand& message);
    void RefreshTrackMirrors(const CControlCommand& message);

    std::atomic<int> state_{kPlayerNew};
    std::atomic<int> isPlaying_{0};
    std::atomic<int> volume_{0};
    std::atomic<int> isMute_{0};
    std::atomic<int> duration_{0};
    std::atomic<int> sampleRate_{0};
    std::atomic<int> channels_{0};
    std::atomic<int> bitsPerSample_{0};
    std::atomic<int> playMode_{0};
    std::atomic<int> position_{0};
    std::atomic<int> playType_{0};
    std::atomic<int> reconnectCount_{0};
    std::atomic<bool> serviceAway_{false};
    std::atomic<bool> everRegistered_{false};
    std::atomic<int> awayRetries_{0};
    std::atomic<bool> modePending_{false};
    std::atomic<int> statusSkipCount_{0};
    std::atomic<MPlayerObserver*> observer_{nullptr};

    // Guards the text mirrors: file_, playlist_, currentItem_, clientName_.
    mutable std::mutex textMutex_;
    std::string file_;
    std::string playlist_;
    PlayerItem currentItem_;
    std::string clientName_;

    // Set on the owner thread before the worker starts; read by both.
    int clientType_ = 0;
    std::string host_;
    int port_;

    // What the TCP client calls: it forwards to this object's handlers
    // without a virtual call, so a subclass's destructor, which changes the
    // object's type before ours joins the worker, never races with it.
    class Link;
    std::unique_ptr<Link> link_;

    // Guards tcpClient_, lastSend_ and lastSendValid_ for senders and keeps
    // frames apart: held through each send and the pause before it.
    // Connect, Reconnect and Disconnect never hold it while they join the
    // worker.
    std::mutex sendMutex_;
    std::unique_ptr<CTcpClient> tcpClient_;
    // When the last frame left (steady clock), once one has.
    std::chrono::steady_clock::time_point lastSend_;
    bool lastSendValid_ = false;

    // Worker thread only (and the owner once the worker is joined).
    CFrameCutter cutter_;
    // Frames dropped as unusable; the first kLoggedDrops are quoted.
    static constexpr int kLoggedDrops = 20;
    int droppedFrames_ = 0;
};
