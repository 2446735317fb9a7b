// A test certificate authority and TLS servers on loopback, made with
// OpenSSL's API at run time (nothing is read from disk but what the test
// itself wrote).
#pragma once

#include "LoopbackServer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace nettest {

struct TestCert {
    std::string certPem;
    std::string keyPem;
};

class TestPki {
public:
    TestPki();
    ~TestPki();
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    // The authority's certificate in PEM form (what the client trusts).
    const std::string& caPem() const { return caPem_; }
    // A server certificate for the given DNS names / IP addresses,
    // signed by this authority.
    TestCert Issue(const std::string& commonName, const std::vector<std::string>& dnsNames,
                   const std::vector<std::string>& ipAddresses = {});
    // A self-signed certificate for the names (not from this authority).
    static TestCert SelfSigned(const std::string& commonName, const std::vector<std::string>& dnsNames);

private:
    EVP_PKEY* caKey_ = nullptr;
    X509* caCert_ = nullptr;
    std::string caPem_;
};

struct TlsServerOptions {
    TestCert cert;
    int minVersion = 0; // 0: library default; else TLS1_x_VERSION
    int maxVersion = 0;
    bool stallHandshake = false; // accept TCP, never answer the handshake
};

// Accepts TLS connections; after a successful handshake the handler runs
// with the connection (blocking socket, receive time-out of a few seconds).
class TlsTestServer {
public:
    using Handler = std::function<void(SSL* ssl)>;
    TlsTestServer(const TlsServerOptions& options, Handler handler);
    ~TlsTestServer();

    uint16_t port() const { return tcp_->port(); }
    int handshakes() const { return handshakes_; }
    // The server name the last client asked for (SNI), "" when none.
    std::string lastServerName();

    // Helpers for handlers.
    static std::string ReadUntil(SSL* ssl, const std::string& marker, int timeoutMs = 20000);
    static bool WriteAll(SSL* ssl, const std::string& data);

private:
    void Serve(int fd);

    TlsServerOptions options_;
    Handler handler_;
    void* ctx_ = nullptr;
    std::atomic<int> handshakes_{0};
    std::mutex mutex_;
    std::string lastServerName_;
    // Set before the listener goes: a handshake in progress gives up. The
    // serving threads read this, never tcp_, which the destructor resets
    // while they may still run.
    std::atomic<bool> stopping_{false};
    std::unique_ptr<TcpTestServer> tcp_;
};

} // namespace nettest
