// One outgoing IPv4 TCP connection driven by its own worker thread.
//
// The worker connects without blocking, watches the socket, sends the
// pending buffer piece by piece and reports everything to one observer.
// The service and the front panel use the same class with different
// timing profiles (the front panel waits longer and polls faster).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class MTcpSocketObserver {
public:
    virtual ~MTcpSocketObserver() = default;
    // The connection is established; code is 0.
    virtual void OnConnected(int code) = 0;
    // Bytes arrived; data is zero-terminated and valid only during the call.
    virtual void OnDataReceived(const char* data, int length) = 0;
    // The peer closed the connection or a receive failed.
    virtual void OnClosed() = 0;
    // The send buffer is empty; return > 0 after writing the next piece
    // with CTcpClient::Write, <= 0 when there is nothing more to send.
    virtual int OnSendReady(int offset, int pending) = 0;
    // A failure with one of the negative codes of CTcpClient.
    virtual void OnSocketError(int code) = 0;
};

// Timing values of one program's connections.
struct TcpTimingProfile {
    int socketTimeoutSec; // SO_SNDTIMEO / SO_RCVTIMEO
    int connectTimeoutMs; // the connect fails when it takes longer than this
    int startDelayMs;     // pause of the worker before its first pass
    int selectWaitMs;     // longest wait for socket events per pass
    int passSleepMs;      // pause at the end of each pass
    // Longest wait of a quiet connection (connected, nothing to send, the
    // observer asked and had nothing more) for input, in place of the pass
    // above; 0 keeps every pass watching for write-readiness too. Bytes
    // handed to Write from another thread meanwhile leave within this time.
    int idleWaitMs = 0;

    static TcpTimingProfile Service() { return {5, 4000, 0, 10, 10, 0}; }
    static TcpTimingProfile FrontPanel() { return {15, 14000, 50, 1, 1, 20}; }
};

class CTcpClient {
public:
    // Error codes handed to MTcpSocketObserver::OnSocketError.
    enum {
        kErrSelect = -1,
        kErrWrite = -2,
        kErrRead = -3,
        kErrConnectTimeout = -5,
        kErrConnectStart = -6,
        kErrException = -7,
    };
    // Results of Connect.
    enum {
        kConnectBadArgs = -3,
        kConnectNoSocket = -4,
        kConnectNoThread = -19,
        kConnectBusy = -22,
    };
    // Recv/Send result meaning "nothing moved now, try again later".
    static const int kWouldBlock = -100;

    static const int kRecvBufferSize = 1024;
    static const int kSendBufferSize = 262144;
    static const int kSendPiece = 1024;

    explicit CTcpClient(const TcpTimingProfile& timing = TcpTimingProfile::Service());
    virtual ~CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;

    virtual int Connect(const char* host, uint16_t port);
    virtual int Write(const char* data, int length);
    virtual int WriteAll(const char* data, int length);
    virtual void Close();
    virtual void Reset();
    virtual void Stop();

    void SetObserver(MTcpSocketObserver* observer) { observer_ = observer; }
    void SetOption(int tls) { tls_ = tls; }
    int GetOption() const { return tls_; }
    int IsClosed() const { return closed_; }
    // Any thread, does not block. While quiet the connection prints none of
    // its own diagnostics (connect steps, failures, joins); the observer is
    // told everything as before. Off from construction; Reset keeps it. An
    // owner that retries a peer which went away turns it on for the outage.
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    bool IsQuiet() const { return quiet_; }

    // Read-only views for owners and tests.
    int State() const { return state_; }
    int Connected() const { return connected_; }
    bool IsRunning() const { return running_; }
    int Socket() const { return socket_; }
    const TcpTimingProfile& Timing() const { return timing_; }

    // First IPv4 address of a host name in network byte order, 0 when none.
    static uint32_t ResolveHost(const char* host);
    // The same over gethostbyname_r (8 KiB work space, one retry 10 ms later
    // when the resolver says to try again): the first IPv4 address in
    // network order, or 0. Any thread; blocks while the resolver works.
    static uint32_t ResolveHostByName(const char* host);

protected:
    virtual void HandleRead();
    virtual void HandleWrite();
    virtual void OnConnect(int aErrorCode);
    virtual void HandleClose();
    virtual int DoConnect();
    virtual int Recv(char* buffer, int length);
    virtual int Send(const char* data, int length);
    virtual void OnRun();
    virtual void WaitThreadExit();
    // True when the layer above the socket holds received bytes that a
    // select on the socket would not show (decrypted TLS data).
    virtual bool HasBufferedInput() { return false; }

    // Runs on the worker just before it closes the socket at its end.
    virtual void OnWorkerEnding() {}

    // The connection's diagnostics: a line as puts prints it, a text as
    // printf prints it; nothing while quiet.
    void Say(const char* line) const;
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void SayF(const char* format, ...) const;

    // Shuts down and closes the socket once; safe to call repeatedly.
    void CloseSocket();
    // Waits up to waitMs for the owner's exit request; true when raised.
    bool ExitRequested(int waitMs);
    bool OnWorkerThread() const;
    // Bytes of a Write are still waiting to be sent.
    bool HasPendingSend() const;

    std::atomic<int> socket_{-1};
    char host_[256];
    uint16_t port_ = 0;
    char* recvBuffer_ = nullptr;
    char* sendBuffer_ = nullptr;
    std::atomic<int> pending_{0};
    std::atomic<int> offset_{0};
    MTcpSocketObserver* observer_ = nullptr;
    std::atomic<int> connected_{0};
    std::atomic<int> tls_{0};
    std::atomic<int> closed_{1};
    int64_t connectStartMs_ = 0;
    std::atomic<int> state_{-1};
    std::atomic<bool> quiet_{false};

    std::mutex exitMutex_;
    std::condition_variable exitCond_;
    bool exitRequested_ = false;

    std::mutex sendMutex_;
    std::mutex writeAllMutex_;
    std::mutex socketMutex_;

    std::thread worker_;
    std::atomic<std::thread::id> workerId_{};
    std::atomic<bool> running_{false};
    TcpTimingProfile timing_;

private:
    void WorkerMain();
    // Ends the worker loop and tells the observer why.
    void StopWithError(int errorCode);
};
