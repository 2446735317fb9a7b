// CTcpClient with an optional TLS layer (OpenSSL). With the TLS flag at 0
// (SetOption(0)) it behaves exactly like CTcpClient; with the flag at 1 the
// worker runs the TLS handshake once the TCP connection is up and every
// later read and write goes through TLS.
//
// The server's certificate chain is verified against the trust store
// (the system's by default) and must name the host that was asked for;
// TLS 1.2 is the oldest version accepted.
#pragma once

#include "TcpClient.h"

#include <atomic>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class CTcpClientWithSSL : public CTcpClient {
public:
    enum {
        kErrTlsSetup = -9,      // the connection object could not be made
        kErrTlsHandshake = -11, // handshake failed, not finished, or certificate refused
    };

    explicit CTcpClientWithSSL(const TcpTimingProfile& timing = TcpTimingProfile::Service());
    ~CTcpClientWithSSL() override;

    int Connect(const char* host, uint16_t port) override;
    void Close() override;
    void Reset() override;

    // Trust store for certificate verification: a PEM file and/or a folder
    // of hashed certificates. Empty for both means the system's store.
    void SetTrustStore(const std::string& caFile, const std::string& caDir);
    // The store new clients start with (a setting of the program; tests
    // point it at their own certificate authority).
    static void SetDefaultTrustStore(const std::string& caFile, const std::string& caDir);

    // Handshake budget: at most `attempts` rounds, each waiting up to
    // intervalMs for the peer. Defaults: 32 rounds of 50 ms.
    void SetHandshakeBudget(int attempts, int intervalMs);

    bool HandshakeDone() const { return handshakeDone_ != 0; }

protected:
    void OnConnect(int aErrorCode) override;
    void HandleClose() override;
    int Recv(char* buffer, int length) override;
    int Send(const char* data, int length) override;
    bool HasBufferedInput() override;
    void OnWorkerEnding() override;

    int PrepareContext();

private:
    void FreeTls();
    int SendTls(const char* data, int length);

    std::mutex tlsMutex_; // the TLS objects are used by the worker and by WriteAll
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::atomic<int> handshakeDone_{0};
    bool shutdownSent_ = false;
    std::string caFile_;
    std::string caDir_;
    int handshakeAttempts_ = 32;
    int handshakeIntervalMs_ = 50;
};
