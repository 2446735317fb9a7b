// The connection's worker thread: its start (SIGPIPE blocked), the exit
// wait, and the loop that connects, times the connect out, polls the socket
// and hands reads and writes to HandleRead and HandleWrite.
#include "TcpClient.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

namespace {

int64_t MonotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool CTcpClient::ExitRequested(int waitMs)
{
    std::unique_lock<std::mutex> lock(exitMutex_);
    if (waitMs > 0)
        exitCond_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return exitRequested_; });
    return exitRequested_;
}

void CTcpClient::WorkerMain()
{
    workerId_ = std::this_thread::get_id();
    // A peer that vanished makes a send fail with EPIPE instead of raising
    // SIGPIPE on this thread (TLS writes cannot pass MSG_NOSIGNAL).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    OnRun();
}

void CTcpClient::OnRun()
{
    running_ = true;
    if (timing_.startDelayMs > 0 && ExitRequested(timing_.startDelayMs)) {
        running_ = false;
        return;
    }
    // Set after a pass that asked the observer and left nothing to send: the
    // next pass may wait for input alone (idleWaitMs).
    bool quiet = false;
    while (running_) {
        if (ExitRequested(0)) {
            Say("CTcpClient thread receive signal exit\r");
            Say("CTcpClient::OnRun(),receive exit thread signal\r");
            break;
        }
        if (state_ == 0) {
            if (DoConnect() != 0) {
                OnConnect(kErrConnectStart);
                break;
            }
            connectStartMs_ = MonotonicMs();
            Say("doConnect success\r");
            state_ = 1;
            continue;
        }
        if (state_ == 1 && MonotonicMs() - connectStartMs_ > timing_.connectTimeoutMs) {
            Say("socket time out ...\r");
            running_ = false;
            closed_ = 1;
            if (observer_)
                observer_->OnSocketError(kErrConnectTimeout);
            break;
        }
        // The socket gone, or poll failing: the thread ends with an error.
        auto failPass = [this] {
            closed_ = 1;
            running_ = false;
            state_ = -1;
            if (observer_)
                observer_->OnSocketError(kErrSelect);
        };
        int fd = socket_;
        if (fd < 0) {
            failPass();
            break;
        }
        bool buffered = (state_ == 2 || state_ == 3) && HasBufferedInput();
        // A connected socket is always writable: a quiet connection watches
        // for input only, so that it does not spin while nothing happens.
        const bool idle = quiet && timing_.idleWaitMs > 0 && state_ == 3 && !buffered && !HasPendingSend();
        // poll in place of select: same readiness, no FD_SETSIZE limit.
        struct pollfd pfd;
        pfd.fd = fd;
        pfd.events = idle ? (POLLIN | POLLPRI) : (POLLIN | POLLOUT | POLLPRI);
        pfd.revents = 0;
        int rc = ::poll(&pfd, 1, buffered ? 0 : idle ? timing_.idleWaitMs : timing_.selectWaitMs);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            Say("socket error\r");
            failPass();
            break;
        }
        const bool readable = rc > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR));
        // A quiet pass that saw nothing stays quiet; anything else asks the
        // observer again on the next pass.
        quiet = idle && rc == 0;
        const bool writable = rc > 0 && (pfd.revents & (POLLOUT | POLLERR));
        const bool exceptional = rc > 0 && (pfd.revents & (POLLPRI | POLLNVAL));
        if (exceptional) {
            SayF("socket exception ...");
            if (!quiet_)
                fflush(stdout);
            running_ = false;
            closed_ = 1;
            connected_ = -1;
            state_ = -1;
            if (observer_)
                observer_->OnSocketError(kErrException);
            break;
        }
        if (state_ == 1 && (readable || writable)) {
            int soError = 0;
            socklen_t len = sizeof(soError);
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError != 0 || !writable) {
                // The connect failed (refused, unreachable).
                state_ = -1;
                Say("socket alread closed\r");
                StopWithError(kErrException);
                break;
            }
            // Writable without a pending error: established. A peer that
            // already sent its first bytes is read on the next pass.
            Say("connect to server ok\r");
            closed_ = 0;
            state_ = 2;
            OnConnect(0);
            continue;
        }
        if (buffered || readable) {
            if (closed_) {
                state_ = -1;
                Say("socket alread closed\r");
                StopWithError(kErrException);
                break;
            }
            if (state_ == 2 || state_ == 3)
                HandleRead();
            if (!running_)
                break;
        }
        if (writable && (state_ == 2 || state_ == 3)) {
            HandleWrite();
            if (!running_)
                break;
            quiet = state_ == 3 && !HasPendingSend();
        }
        if (ExitRequested(idle ? 0 : timing_.passSleepMs)) {
            Say("CTcpClient thread receive signal exit\r");
            Say("CTcpClient::OnRun(),receive exit thread signal\r");
            break;
        }
    }
    running_ = false;
    OnWorkerEnding();
    CloseSocket();
}
