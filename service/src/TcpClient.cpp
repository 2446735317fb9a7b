#include "TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <sys/socket.h>
#include <cstdarg>
#include <unistd.h>
#include <vector>

namespace {

// Tells DoConnect whether to parse the host as an address or to look it up. Just the characters
// are tested: 1.2 passes, 1.x fails at the x, and an empty string passes.
bool IsNumericHost(const char* host)
{
    for (const char* p = host; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.'))
            return false;
    }
    return true;
}

// Recv and Send turn these values into kWouldBlock, which HandleRead and HandleWrite take as
// nothing moved in this pass. Other errors make those two end the connection.
bool TransientErrno(int e)
{
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}

} // namespace

// The buffers are allocated once and reused by later connections, so their pointers stay the same
// for the life of the object.
CTcpClient::CTcpClient(const TcpTimingProfile& timing)
    : timing_(timing)
{
    std::memset(host_, 0, sizeof(host_));
    recvBuffer_ = new char[kRecvBufferSize]();
    sendBuffer_ = new char[kSendBufferSize]();
}

// The worker calls virtual methods, and a derived part is already gone when this destructor runs,
// so a derived class has to stop the worker in its own destructor. On the owner's thread the join
// comes before the buffers are freed because the worker reads and writes them.
CTcpClient::~CTcpClient()
{
    if (worker_.joinable()) {
        if (OnWorkerThread()) {
            // Deleted from inside a callback: the thread cannot join itself.
            worker_.detach();
        } else {
            {
                std::lock_guard<std::mutex> lock(exitMutex_);
                exitRequested_ = true;
            }
            exitCond_.notify_all();
            worker_.join();
        }
    }
    CloseSocket();
    delete[] recvBuffer_;
    delete[] sendBuffer_;
}

void CTcpClient::Say(const char* line) const
{
    if (!quiet_)
        std::puts(line);
}

void CTcpClient::SayF(const char* format, ...) const
{
    if (quiet_)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// Compares with the atomic id that WorkerMain stores, so a callback or another thread can ask
// without touching worker_.
bool CTcpClient::OnWorkerThread() const
{
    return workerId_.load() == std::this_thread::get_id();
}

int CTcpClient::Connect(const char* host, uint16_t port)
{
    if (socket_ >= 0) {
        Say("\r\nconnect host error:socket not initialize\r");
        return kConnectBusy;
    }
    if (port == 0 || port == 65535 || host == nullptr)
        return kConnectBadArgs;
    // A worker that ended by itself is still joined before a new one starts.
    if (worker_.joinable())
        WaitThreadExit();

    std::strncpy(host_, host, sizeof(host_) - 1);
    host_[sizeof(host_) - 1] = '\0';
    port_ = port;

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Say("create socket error\r");
        return kConnectNoSocket;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    struct timeval tv;
    tv.tv_sec = timing_.socketTimeoutSec;
    tv.tv_usec = 0;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0)
        Say("set socket send timeout value error\r");
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0)
        Say("set socket read timeout value error\r");
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    Say("prepare connect host\r");
    socket_ = fd;

    {
        std::lock_guard<std::mutex> lock(exitMutex_);
        exitRequested_ = false;
    }
    state_ = 0;
    running_ = true;
    try {
        worker_ = std::thread(&CTcpClient::WorkerMain, this);
    } catch (...) {
        running_ = false;
        state_ = -1;
        CloseSocket();
        return kConnectNoThread;
    }
    return 0;
}

int CTcpClient::Write(const char* data, int length)
{
    if (data == nullptr || length < 0 || length > kSendBufferSize)
        return 0;
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (HasPendingSend())
        return 0;
    std::memcpy(sendBuffer_, data, length);
    offset_ = 0;
    pending_ = length;
    return length;
}

// Sends straight from the caller's memory, past sendBuffer_. It makes at most four attempts with
// 10 ms between them, and a would-block result and a real error both count as no progress. The
// result can be short, so callers must compare it with length: if 4096 of 5000 bytes go out first
// and then nothing more, it returns 4096.
int CTcpClient::WriteAll(const char* data, int length)
{
    if (data == nullptr || length <= 0)
        return 0;
    // Callers on several threads (GUI and worker) are served one at a time,
    // so their messages never interleave on the wire.
    std::lock_guard<std::mutex> lock(writeAllMutex_);
    int sent = 0;
    for (int attempt = 0; attempt < 4 && sent < length; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int n = Send(data + sent, length - sent);
        if (n > 0)
            sent += n;
    }
    return sent;
}

// The exchange hands the descriptor to one caller even when the worker and the owner get here
// together. Closing the same number twice could hit a descriptor that was opened in between.
void CTcpClient::CloseSocket()
{
    int fd = socket_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

// On the owner's thread the worker is joined first, so it is no longer polling the descriptor when
// that is closed.
void CTcpClient::Close()
{
    Stop();
    CloseSocket();
    connectStartMs_ = 0;
}

// Puts the object back to its unconnected values but keeps the observer, the timing profile and
// the TLS option. On the owner's thread, Close has ended the worker before the buffers it uses are
// cleared.
void CTcpClient::Reset()
{
    Close();
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        std::memset(sendBuffer_, 0, kSendBufferSize);
        pending_ = 0;
        offset_ = 0;
    }
    std::memset(recvBuffer_, 0, kRecvBufferSize);
    std::memset(host_, 0, sizeof(host_));
    port_ = 0;
    closed_ = 1;
    connected_ = 0;
    connectStartMs_ = 0;
    running_ = false;
    state_ = -1;
}

void CTcpClient::Stop()
{
    WaitThreadExit();
}

void CTcpClient::WaitThreadExit()
{
    if (OnWorkerThread()) {
        // Called from a callback: the loop ends after this pass; the owner
        // joins the thread later (Stop, Close, Reset, Connect or delete).
        // The thread handle itself belongs to the owner's thread.
        running_ = false;
        return;
    }
    if (!worker_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(exitMutex_);
        exitRequested_ = true;
    }
    exitCond_.notify_all();
    Say("debug: TcpClient begin pthread_join\r");
    worker_.join();
    Say("debug: TcpClient   pthread_join ---------------\r");
    workerId_ = std::thread::id();
    running_ = false;
}

void CTcpClient::HandleClose()
{
    closed_ = 1;
    connected_ = 0;
    Stop();
    CloseSocket();
    if (observer_)
        observer_->OnClosed();
}

void CTcpClient::OnConnect(int aErrorCode)
{
    if (aErrorCode != 0) {
        SayF("Error Code:%d\r\n", aErrorCode);
        connected_ = 0;
        running_ = false;
        closed_ = 1;
        if (observer_)
            observer_->OnSocketError(aErrorCode);
        else
            Say("fails: notify is null \r");
        return;
    }
    if (observer_)
        observer_->OnConnected(0);
    else
        Say("fails: notify is null \r");
}

int CTcpClient::DoConnect()
{
    SayF("\r\nprepare connect to:%s:%d\r\n", host_, port_);
    uint32_t address = 0;
    bool haveAddress = false;
    if (host_[0] == '\0' || IsNumericHost(host_)) {
        struct in_addr in;
        if (host_[0] == '\0') {
            address = htonl(INADDR_ANY);
            haveAddress = true;
        } else if (inet_aton(host_, &in) != 0) {
            address = in.s_addr;
            haveAddress = true;
        }
    } else {
        SayF("dns reslov:%s\r\n", host_);
        address = ResolveHost(host_);
        haveAddress = address != 0;
    }
    if (!haveAddress) {
        Say("dns reslov error\r");
        return -1;
    }
    sockaddr_in sin;
    std::memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port_);
    sin.sin_addr.s_addr = address;
    int fd = socket_;
    if (fd < 0)
        return -1;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof(sin));
    if (rc == 0 || errno == EINPROGRESS) {
        if (rc != 0)
            Say("connecting host\r");
        connected_ = 1;
        return 0;
    }
    SayF("connect host error,errno=%d\r\n", errno);
    return -1;
}

// Gives the byte count, 0 when the peer has closed its side, kWouldBlock when nothing has arrived,
// or -1 for a failure or an unusable socket.
int CTcpClient::Recv(char* buffer, int length)
{
    int fd = socket_;
    if (fd < 0 || connected_ != 1)
        return -1;
    std::memset(buffer, 0, length);
    ssize_t n = ::recv(fd, buffer, length, 0);
    if (n < 0 && TransientErrno(errno))
        return kWouldBlock;
    return static_cast<int>(n);
}

int CTcpClient::Send(const char* data, int length)
{
    int fd = socket_;
    if (fd < 0 || connected_ != 1)
        return -1;
    // MSG_NOSIGNAL matters for WriteAll callers on other threads, since WorkerMain blocks SIGPIPE
    // just for its own thread.
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && TransientErrno(errno))
        return kWouldBlock;
    return static_cast<int>(n);
}

void CTcpClient::StopWithError(int errorCode)
{
    running_ = false;
    if (observer_)
        observer_->OnSocketError(errorCode);
}

void CTcpClient::HandleRead()
{
    if (connected_ == 0) {
        StopWithError(kErrRead);
        return;
    }
    std::memset(recvBuffer_, 0, kRecvBufferSize);
    // One byte is held back for the terminator: a full read of 1023 bytes puts it at index 1023,
    // the last one.
    int n = Recv(recvBuffer_, kRecvBufferSize - 1);
    if (n == kWouldBlock)
        return;
    // An orderly close (0) and a receive error end the same way, as OnClosed. With connected_ at
    // -1, later Recv and Send calls are refused.
    if (n < 1) {
        closed_ = 1;
        connected_ = -1;
        running_ = false;
        if (observer_)
            observer_->OnClosed();
        return;
    }
    recvBuffer_[n] = '\0';
    if (observer_)
        observer_->OnDataReceived(recvBuffer_, n);
}

// Sends at most one piece per pass, so reading and exit checks get their turn in between. A block
// of 2500 bytes leaves as 1024, 1024 and 452 if the socket takes each piece whole. Two flags carry
// the outcome out of the locked block because the observer may call Write, which locks sendMutex_
// and would deadlock if it were still held.
void CTcpClient::HandleWrite()
{
    if (connected_ == 0) {
        StopWithError(kErrWrite);
        return;
    }
    bool failed = false;
    bool nothingPending = false;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        int pending = pending_;
        int offset = offset_;
        if (pending > 0 && offset < pending) {
            int piece = pending - offset;
            if (piece > kSendPiece)
                piece = kSendPiece;
            int n = Send(sendBuffer_ + offset, piece);
            if (n == kWouldBlock) {
                // The socket took nothing this time; try on a later pass.
            } else if (n < 0) {
                failed = true;
            } else {
                // A short send just moves the offset; the rest follows on a later writable pass.
                offset += n;
                offset_ = offset;
                if (offset >= pending) {
                    std::memset(sendBuffer_, 0, pending);
                    pending_ = 0;
                    offset_ = 0;
                    state_ = 3;
                }
            }
        } else {
            nothingPending = true;
        }
    }
    if (failed) {
        StopWithError(kErrWrite);
        return;
    }
    if (nothingPending) {
        if (observer_ == nullptr)
            return;
        // State 3 does not end these calls: the observer is asked again on each writable pass that
        // finds nothing pending.
        if (observer_->OnSendReady(offset_, pending_) <= 0)
            state_ = 3;
    }
}

bool CTcpClient::HasPendingSend() const
{
    const int pending = pending_;
    return pending > 0 && offset_ < pending;
}
