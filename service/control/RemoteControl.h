// The service's end of the control connection: a TCP (or local stream
// socket) listener with one epoll thread, the list of registered clients,
// and replies and broadcasts.
#pragma once

#include "control/ControlSender.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class CControlCommand;

class IRemoteControlDelegate {
public:
    // One received message other than register/unregister; not kept after return.
    virtual void onCommand(CControlCommand* message) = 0;
    // At least 500 ms apart, with the current time in milliseconds.
    virtual void onTimer(int64_t nowMs) = 0;
    // After every pass of the loop.
    virtual int onIdle() = 0;
    // Milliseconds until onIdle has work that no wake() will announce (a
    // message held back by its spacing), -1 when there is none: an idle pass
    // waits no longer than this.
    virtual int idleWorkDueMs() { return -1; }
    // A client socket has been closed; its number may be reused by the next
    // connection, so nothing queued for it may be sent any more.
    virtual void onClientClosed(int fd) {}
    virtual ~IRemoteControlDelegate() {}
};

struct RemoteClientInfo {
    int fd = -1;
    int clientType = 0;
    int time = 0;
    char clientName[64] = {0};
    char peerAddress[32] = {0};
};

// Sending is paced per client: each socket has its own queue of frames, and a
// frame leaves at least kFrameSpacingMs after that client's previous frame
// (a status record kStatusSpacingMs after its previous one), so that one
// client's pause never holds back another's reply. The loop waits until the
// earliest due frame.
class CRemoteControl : public IControlSender {
public:
    // Most bytes one drain of a socket gathers before the rest waits for the next pass.
    static const size_t kMaxDrainBytes = 1024 * 1024;
    // Longest frame a client may send; an unfinished one past it is dropped.
    static const size_t kMaxFrameBytes = kMaxDrainBytes;
    // Spacing of the delegate's onTimer calls.
    static constexpr int kTimerMs = 500;
    // Least spacing of two frames to one client, and of two status records.
    static constexpr int kFrameSpacingMs = 50;
    static constexpr int kStatusSpacingMs = 500;
    // A client whose socket took nothing for this long loses the frames that
    // come up meanwhile (a frame already begun is always finished).
    static constexpr int kGiveUpMs = 1000;
    // Frames and bytes one client's queue holds at most; beyond either, the
    // oldest unsent frame goes.
    static constexpr size_t kMaxQueuedFrames = 256;
    static constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;
    CRemoteControl();
    ~CRemoteControl() override;

    void setDelegate(IRemoteControlDelegate* delegate) { delegate_ = delegate; }
    // The local stream socket's board path.
    static constexpr const char* kUnixSocketPath = "/var/run/Sonvera.sock";
    // Longest local socket path the server keeps.
    static constexpr size_t kMaxSocketPath = 255;

    // Listens on ControlPort() (0 picks a free one, see port()) and starts the thread; 0 or -1.
    int start();
    int start(int port);
    // Listens on a local stream socket instead (empty: kUnixSocketPath under
    // the board root) and starts the thread; 0, or -1 when the path is too
    // long, holds something other than a socket or a socket another server
    // answers on, or cannot be bound. stop() removes the socket file again.
    int startUnix(const std::string& path = std::string());
    // The local socket's path while listening on one, else "".
    std::string socketPath() const { return socketPath_; }
    // Stops the thread, closes the listener; safe after a failed start and twice.
    int stop();
    // The port actually listened on, 0 when not listening.
    int port() const { return boundPort_; }

    // Both queue the frame on the client's own queue and return at once
    // (any thread); -1 for a null message, a socket that is no connected
    // client (replies) or an empty frame (broadcasts).
    int SendCommandResponse(CControlCommand* message) override;
    int Broadcast(CControlCommand* message) override;
    // Thread-safe: ends the service thread's current wait at once.
    void wake() override;

    std::string getClientName(int fd);
    // Frames waiting in one client's queue (0 for an unknown socket).
    size_t queuedFrames(int fd);
    // Removes the first record of the socket and closes it (dropping any
    // further records of the same socket with it); false when it had none.
    bool removeClient(int fd);
    size_t clientCount();

protected:
    virtual void serviceLoop();
    virtual void onMessage(int fd, const std::string& text);

private:
    struct OutgoingFrame {
        std::string text;
        bool status = false;  // a status record: paced by kStatusSpacingMs
        uint64_t batch = 0;   // the broadcast it belongs to (0 for a reply)
    };
    // One connected socket's queue and pacing (clientMutex_).
    struct Outbox {
        std::deque<OutgoingFrame> frames;
        size_t queuedBytes = 0;     // sum of the frames' sizes
        size_t sentOfFront = 0;     // bytes of the front frame already written
        int64_t nextFrameMs = 0;    // earliest start of the next frame
        int64_t nextStatusMs = 0;   // earliest start of the next status record
        int64_t blockedSinceMs = -1; // socket full since then; -1 when it takes data
        int64_t retryMs = 0;        // next attempt while blocked
        bool retryPrinted = false;
    };

    int openTcpSocket(int port);
    int openUnixSocket(const std::string& path);
    // First step of a start: false when already started or epoll fails.
    bool createEpoll();
    // Registers the listener and the wake-up descriptor and starts the thread.
    int startLoop();
    // Closes the listener (and removes a local socket's file).
    void closeListenSocket();
    void acceptClients();
    void readClient(int fd, bool hangUp);
    // Splits the socket's gathered text into frames and handles each in
    // order; an unfinished last frame waits for the next read.
    void handleReceived(int fd, std::string& text);
    void closeClient(int fd);
    void registerClient(CControlCommand* message);
    void unregisterClient(CControlCommand* message);
    // Under clientMutex_: appends to the socket's queue and sends what is due.
    int queueFrameLocked(int fd, const std::string& text, bool status, uint64_t batch);
    // Under clientMutex_: writes the client's due frames without blocking.
    void flushLocked(int fd, Outbox& box, int64_t now);
    // Sends every client's due frames; returns the milliseconds until the
    // next is due, or -1 when nothing waits.
    int64_t flushAll();
    static int64_t dueMs(const Outbox& box, int64_t now);

    std::atomic<bool> running_{false};
    int epollFd_ = -1;
    std::mutex wakeMutex_; // wake() against the close in stop()
    int wakeFd_ = -1;
    int listenFd_ = -1;
    int boundPort_ = 0;
    std::string socketPath_; // the bound local socket, "" in TCP mode
    std::thread thread_;
    IRemoteControlDelegate* delegate_ = nullptr;
    // Guards clients_, outboxes_ and nextBatch_.
    std::mutex clientMutex_;
    std::list<RemoteClientInfo> clients_;
    std::map<int, Outbox> outboxes_; // one per connected socket
    uint64_t nextBatch_ = 1;
    // Unfinished frames per socket (service thread only).
    std::map<int, std::string> partial_;
};
