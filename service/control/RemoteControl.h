// The service's end of the control connection: a TCP listener with one epoll
// thread, the list of registered clients, and replies and broadcasts.
#pragma once

#include "control/ControlSender.h"

#include <atomic>
#include <cstdint>
#include <list>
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

class CRemoteControl : public IControlSender {
public:
    // Most bytes one drain of a socket gathers before the rest waits for the next pass.
    static const size_t kMaxDrainBytes = 1024 * 1024;
    // Spacing of the delegate's onTimer calls.
    static constexpr int kTimerMs = 500;
    CRemoteControl();
    ~CRemoteControl() override;

    void setDelegate(IRemoteControlDelegate* delegate) { delegate_ = delegate; }
    // Listens on ControlPort() (0 picks a free one, see port()) and starts the thread; 0 or -1.
    int start();
    int start(int port);
    // Stops the thread, closes the listener; safe after a failed start and twice.
    int stop();
    // The port actually listened on, 0 when not listening.
    int port() const { return boundPort_; }

    int SendCommandResponse(CControlCommand* message) override;
    int Broadcast(CControlCommand* message) override;
    // Thread-safe: ends the service thread's current wait at once.
    void wake() override;

    std::string getClientName(int fd);
    // Removes the first record of the socket and closes it (dropping any
    // further records of the same socket with it); false when it had none.
    bool removeClient(int fd);
    size_t clientCount();

protected:
    virtual void serviceLoop();
    virtual void onMessage(int fd, const std::string& text);

private:
    int openTcpSocket(int port);
    void acceptClients();
    void readClient(int fd, bool hangUp);
    void closeClient(int fd);
    void registerClient(CControlCommand* message);
    void unregisterClient(CControlCommand* message);
    int sendData(int fd, const std::string& frame);

    std::atomic<bool> running_{false};
    int epollFd_ = -1;
    std::mutex wakeMutex_; // wake() against the close in stop()
    int wakeFd_ = -1;
    int listenFd_ = -1;
    int boundPort_ = 0;
    std::thread thread_;
    IRemoteControlDelegate* delegate_ = nullptr;
    std::mutex clientMutex_;
    std::list<RemoteClientInfo> clients_;
};
