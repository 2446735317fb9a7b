/*
 * Adds TLS to a TCP client by extending the base class's connect, read, write and close steps.
 * Connect prepares the context before the base class opens the connection; OnConnect then creates
 * the session, runs the handshake in a bounded number of rounds and reports the outcome to the
 * base class. Recv and Send touch the session only after the handshake is done. Context and
 * session are shared between threads under tlsMutex_, and Connect, Close and Reset stop the worker
 * before freeing them.
 */
#include "net/TcpClientWithSSL.h"

#include "net/NetLog.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace {

std::once_flag gLibraryInit;
// Guards the two default paths, which SetDefaultTrustStore writes and every constructor reads.
std::mutex gDefaultStoreMutex;
std::string gDefaultCaFile;
std::string gDefaultCaDir;

void InitLibraryOnce()
{
    std::call_once(gLibraryInit, [] { OPENSSL_init_ssl(0, nullptr); });
}

bool IsIpLiteral(const char* host)
{
    // 16 bytes hold an IPv6 address, the larger of the two forms; the parsed bytes themselves are
    // not used.
    unsigned char buf[16];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// OpenSSL calls this from inside SSL calls made with tlsMutex_ held, so it must not take that
// mutex.
void SslInfoCallback(const SSL* ssl, int where, int ret)
{
    const char* role = "undefined";
    if (where & SSL_ST_CONNECT)
        role = "SSL_connect";
    else if (where & SSL_ST_ACCEPT)
        role = "SSL_accept";
    char text[255];
    text[0] = '\0';
    if (where & SSL_CB_LOOP) {
        snprintf(text, sizeof(text), "%s:%s\n", role, SSL_state_string_long(ssl));
    } else if (where & SSL_CB_ALERT) {
        snprintf(text, sizeof(text), "SSL3 alert %s:%s:%s\n", (where & SSL_CB_READ) ? "read" : "write",
                 SSL_alert_type_string_long(ret), SSL_alert_desc_string_long(ret));
    } else if (where & SSL_CB_EXIT) {
        // A positive result leaves the text empty, so a successful exit is not logged.
        if (ret == 0)
            snprintf(text, sizeof(text), "%s:failed in %s\n", role, SSL_state_string_long(ssl));
        else if (ret < 0)
            snprintf(text, sizeof(text), "%s:error in %s\n", role, SSL_state_string_long(ssl));
    } else {
        return;
    }
    if (text[0] != '\0')
        NetLog("%s", text);
}

// Blocks SIGPIPE on the calling thread for the lifetime of the guard and
// swallows one raised meanwhile (a TLS write to a vanished peer).
class PipeSignalGuard {
public:
    PipeSignalGuard()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~PipeSignalGuard()
    {
        // If the caller had SIGPIPE blocked already, a pending one is left for the caller.
        // Otherwise it has to be consumed before the old mask returns, or it would be delivered
        // then and by default end the process. The zero timeout keeps sigtimedwait from blocking.
        if (!sigismember(&old_, SIGPIPE)) {
            struct timespec zero = {0, 0};
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE))
                sigtimedwait(&set_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t set_;
    sigset_t old_;
};

} // namespace

CTcpClientWithSSL::CTcpClientWithSSL(const TcpTimingProfile& timing)
    : CTcpClient(timing)
{
    // The defaults are copied, so a later SetDefaultTrustStore does not change this client.
    std::lock_guard<std::mutex> lock(gDefaultStoreMutex);
    caFile_ = gDefaultCaFile;
    caDir_ = gDefaultCaDir;
}

CTcpClientWithSSL::~CTcpClientWithSSL()
{
    // The worker uses the TLS objects: end it before they go.
    if (!OnWorkerThread())
        Stop();
    FreeTls();
}

void CTcpClientWithSSL::SetDefaultTrustStore(const std::string& caFile, const std::string& caDir)
{
    std::lock_guard<std::mutex> lock(gDefaultStoreMutex);
    gDefaultCaFile = caFile;
    gDefaultCaDir = caDir;
}

void CTcpClientWithSSL::SetTrustStore(const std::string& caFile, const std::string& caDir)
{
    caFile_ = caFile;
    caDir_ = caDir;
}

void CTcpClientWithSSL::SetHandshakeBudget(int attempts, int intervalMs)
{
    // Values below 1 become 1, so SSL_connect is tried at least once. With the defaults, 32 rounds
    // of 50 ms, the waits add up to about 1600 ms.
    handshakeAttempts_ = attempts > 0 ? attempts : 1;
    handshakeIntervalMs_ = intervalMs > 0 ? intervalMs : 1;
}

// Replaces ctx_ without freeing the old one, so FreeTls has to run first. A trust store that does
// not load is only logged and the result is still 0; the failure then shows up in the handshake.
int CTcpClientWithSSL::PrepareContext()
{
    InitLibraryOnce();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr) {
        NetLog("SSL_CTX_new fails\r\n");
        return -1;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    int loaded;
    if (caFile_.empty() && caDir_.empty())
        loaded = SSL_CTX_set_default_verify_paths(ctx);
    else
        loaded = SSL_CTX_load_verify_locations(ctx, caFile_.empty() ? nullptr : caFile_.c_str(),
                                               caDir_.empty() ? nullptr : caDir_.c_str());
    if (loaded != 1) {
        // Without trusted certificates every handshake fails verification.
        NetLog("load trusted certificates fails\r\n");
    }
    std::lock_guard<std::mutex> lock(tlsMutex_);
    ctx_ = ctx;
    return 0;
}

// Takes tlsMutex_, which is not recursive, so callers must not hold it. A repeated call finds null
// pointers and just clears the flags.
void CTcpClientWithSSL::FreeTls()
{
    std::lock_guard<std::mutex> lock(tlsMutex_);
    if (ssl_ != nullptr) {
        // close_notify only while the socket is still ours.
        if (handshakeDone_ && !shutdownSent_ && socket_ >= 0)
            SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_ != nullptr) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    handshakeDone_ = 0;
    shutdownSent_ = false;
}

int CTcpClientWithSSL::Connect(const char* host, uint16_t port)
{
    if (!tls_ || socket_ >= 0)
        return CTcpClient::Connect(host, port);
    // Arguments are checked before anything is torn down, so a refused call leaves the earlier TLS
    // objects alone.
    if (port == 0 || port == 65535 || host == nullptr)
        return kConnectBadArgs;
    // An earlier worker may have ended by itself: join it before its TLS
    // objects are replaced.
    Stop();
    FreeTls();
    // The context has to exist before the base class connects, because OnConnect builds the
    // session from it.
    if (PrepareContext() != 0)
        return kErrTlsSetup;
    int rc = CTcpClient::Connect(host, port);
    if (rc != 0)
        FreeTls();
    return rc;
}

void CTcpClientWithSSL::Close()
{
    Stop();
    FreeTls();
    CTcpClient::Close();
}

void CTcpClientWithSSL::Reset()
{
    // The connection, its socket and its TLS objects all go: the next
    // request starts from scratch.
    Stop();
    // Runs ahead of the base class step so that close_notify can still use the socket if it is
    // open.
    FreeTls();
    CTcpClient::Reset();
}

void CTcpClientWithSSL::HandleClose()
{
    CTcpClient::HandleClose();
    FreeTls();
}

void CTcpClientWithSSL::OnWorkerEnding()
{
    std::lock_guard<std::mutex> lock(tlsMutex_);
    // Says goodbye to the peer but frees nothing. shutdownSent_ keeps FreeTls from sending a
    // second close_notify.
    if (ssl_ != nullptr && handshakeDone_ && !shutdownSent_ && socket_ >= 0) {
        SSL_shutdown(ssl_);
        shutdownSent_ = true;
    }
}

// Passes a TCP error on unchanged, and otherwise reports 0, kErrTlsSetup or kErrTlsHandshake to
// the base class. The one path without a report is an exit requested during the handshake.
void CTcpClientWithSSL::OnConnect(int aErrorCode)
{
    NetLog("CTcpClientWithSSL::OnConnect\r\n");
    if (aErrorCode != 0) {
        NetLog("CTcpClientWithSSL::OnConnect,aErrorCode=%d\r\n", aErrorCode);
        connected_ = 0;
        CTcpClient::OnConnect(aErrorCode);
        return;
    }
    connected_ = 1;
    if (!tls_) {
        CTcpClient::OnConnect(0);
        return;
    }
    NetLog("CTcpClientWithSSL::OnConnect --1\r\n");
    int lastError = 0;
    unsigned long errCode = 0;
    long verify = X509_V_OK;
    {
        std::lock_guard<std::mutex> lock(tlsMutex_);
        ssl_ = ctx_ != nullptr ? SSL_new(ctx_) : nullptr;
        if (ssl_ == nullptr) {
            NetLog("call SSL_new fails\r\n");
        } else {
            SSL_set_info_callback(ssl_, SslInfoCallback);
            SSL_set_options(ssl_, SSL_OP_ALL);
            // SSL_write may return after part of the data, and a retry after kWouldBlock may pass
            // the same bytes from another address. Without the second mode OpenSSL rejects such a
            // retry.
            SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            SSL_set_connect_state(ssl_);
            // The certificate must name the host that was asked for.
            if (IsIpLiteral(host_)) {
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_);
            } else {
                // A wildcard has to stand for a whole label: "*.example.org" can match,
                // "w*.example.org" cannot.
                SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                SSL_set1_host(ssl_, host_);
                // Lets a server with several certificates pick the right one. The extension
                // carries host names only, so it is not set for an IP literal.
                SSL_set_tlsext_host_name(ssl_, host_);
            }
            NetLog("CTcpClientWithSSL::OnConnect --2\r\n");
        }
    }
    if (ssl_ == nullptr) {
        CTcpClient::OnConnect(kErrTlsSetup);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(tlsMutex_);
        if (SSL_set_fd(ssl_, socket_) != 1) {
            NetLog("call SSL_set_fd fails\r\n");
            lastError = -1;
        }
    }
    if (lastError != 0) {
        CTcpClient::OnConnect(kErrTlsSetup);
        return;
    }
    NetLog("CTcpClientWithSSL::OnConnect --3\r\n");

    bool done = false;
    for (int attempt = 0; attempt < handshakeAttempts_; ++attempt) {
        int want = 0;
        {
            std::lock_guard<std::mutex> lock(tlsMutex_);
            // SSL_get_error also consults this thread's error queue, where a leftover entry would
            // make a plain "want read" look like a failure.
            ERR_clear_error();
            int r = SSL_connect(ssl_);
            if (r == 1) {
                done = true;
                break;
            }
            lastError = SSL_get_error(ssl_, r);
            errCode = ERR_peek_last_error();
            verify = SSL_get_verify_result(ssl_);
            if (r == -1 && lastError == SSL_ERROR_WANT_READ)
                want = POLLIN;
            else if (r == -1 && lastError == SSL_ERROR_WANT_WRITE)
                want = POLLOUT;
        }
        // Neither direction is wanted, so the handshake has failed for good and more rounds would
        // not help. The mutex is released by now and is not held during the wait.
        if (want == 0)
            break;
        // Wait for the peer (at most one interval), then try again.
        struct pollfd pfd;
        pfd.fd = socket_;
        pfd.events = static_cast<short>(want);
        pfd.revents = 0;
        // poll ignores a negative descriptor and would merely sleep through the interval.
        if (pfd.fd < 0)
            break;
        ::poll(&pfd, 1, handshakeIntervalMs_);
        if (ExitRequested(0)) {
            // The owner is closing the connection: end without a report.
            running_ = false;
            return;
        }
    }
    if (done) {
        NetLog("connect ssl server success\r\n");
        handshakeDone_ = 1;
        CTcpClient::OnConnect(0);
        return;
    }
    NetLog("connect ssl server fails\r\n");
    NetLog("ssl connect error,err code:%d\r\n", lastError);
    // A refused certificate is named first, as it says more than the general entry in the error
    // queue.
    if (verify != X509_V_OK)
        NetLog("certificate verification fails: %s\r\n", X509_verify_cert_error_string(verify));
    else if (errCode != 0) {
        char reason[256];
        ERR_error_string_n(errCode, reason, sizeof(reason));
        NetLog("tls error: %s\r\n", reason);
    }
    CTcpClient::OnConnect(kErrTlsHandshake);
}

int CTcpClientWithSSL::Recv(char* buffer, int length)
{
    if (connected_ == 0)
        return -1;
    if (!tls_)
        return CTcpClient::Recv(buffer, length);
    std::lock_guard<std::mutex> lock(tlsMutex_);
    if (ssl_ == nullptr || !handshakeDone_)
        return 0;
    std::memset(buffer, 0, length);
    ERR_clear_error();
    int r = SSL_read(ssl_, buffer, length);
    if (r > 0)
        return r;
    int err = SSL_get_error(ssl_, r);
    // A read can also want to write, since TLS may have to send protocol messages of its own
    // before more data can be read.
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        // A record is only partly here; the rest comes on a later pass.
        puts("contiune read ...\r");
        return kWouldBlock;
    }
    if (err == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EINTR))
        return kWouldBlock;
    return r < 0 ? -1 : 0;
}

// May send less than length, because partial writes are enabled; the caller has to send the rest.
// The signal guard is declared before the lock, so the mutex is released before the signal mask is
// restored.
int CTcpClientWithSSL::Send(const char* data, int length)
{
    if (connected_ == 0)
        return -1;
    if (!tls_)
        return CTcpClient::Send(data, length);
    PipeSignalGuard noPipeSignal;
    std::lock_guard<std::mutex> lock(tlsMutex_);
    if (ssl_ == nullptr || !handshakeDone_)
        return -1;
    ERR_clear_error();
    int r = SSL_write(ssl_, data, length);
    if (r > 0)
        return r;
    int err = SSL_get_error(ssl_, r);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        puts("contiune data ...\r");
        return kWouldBlock;
    }
    return -1;
}

// Tells whether decrypted bytes already wait inside OpenSSL, where polling the socket cannot see
// them. If a 16384-byte record is read with a 4096-byte buffer, 12288 bytes remain pending
// although the socket may be silent.
bool CTcpClientWithSSL::HasBufferedInput()
{
    if (!tls_)
        return false;
    std::lock_guard<std::mutex> lock(tlsMutex_);
    return ssl_ != nullptr && handshakeDone_ && SSL_pending(ssl_) > 0;
}
