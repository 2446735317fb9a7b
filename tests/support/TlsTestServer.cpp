/*
 * Makes certificates in memory and serves TLS with them on a loopback listener. TestPki signs with
 * an authority created in its constructor and hands out certificate and key as PEM text, which the
 * server constructor parses back into an OpenSSL context shared by its connections. Each accepted
 * socket goes through Serve, which does the handshake under a deadline, records the requested
 * server name and then runs the test's handler. Handlers talk through ReadUntil and WriteAll,
 * which rely on the short receive time-out Serve puts on the socket.
 */
#include "TlsTestServer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <stdexcept>

namespace nettest {

namespace {

// The steady clock keeps deadlines right when the wall clock is changed during a test.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string CertToPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text has to be copied before BIO_free.
    long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    return pem;
}

std::string KeyToPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // With no cipher and no passphrase the key is written unencrypted, and the server constructor
    // can read it back without a password callback.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    return pem;
}

// The certificate must already have its public key and names, because values such as "hash" are
// computed from it through the context. X509_add_ext stores a copy, so the extension made here is
// freed; -1 appends it after those already present.
void AddExt(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr)
        throw std::runtime_error("bad extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer gives a self-signed certificate: its own subject becomes the issuer name and its
// own key signs. The caller owns the returned certificate and must free it.
X509* MakeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey, bool isCa,
               const std::string& san)
{
    // Shared by the whole process and atomic, so certificates made on different threads still get
    // different serial numbers.
    static std::atomic<long> serial{1000};
    X509* cert = X509_new();
    // The field counts from zero: 2 means X.509 version 3, the version that allows the extensions
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from one hour ago until one day ahead, so a small clock difference does not make a new
    // certificate "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* issuerCert = issuer ? issuer : cert;
    if (isCa) {
        AddExt(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExt(cert, issuerCert, NID_basic_constraints, "CA:FALSE");
        AddExt(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    }
    AddExt(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (!san.empty())
        AddExt(cert, issuerCert, NID_subject_alt_name, san);
    // Signing comes last because the signature covers the names, dates and extensions; a change
    // after it would invalidate the certificate.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string SanText(const std::vector<std::string>& dns, const std::vector<std::string>& ips)
{
    std::string san;
    for (auto& d : dns)
        san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
    for (auto& i : ips)
        san += (san.empty() ? "" : ",") + std::string("IP:") + i;
    return san;
}

} // namespace

TestPki::TestPki()
{
    caKey_ = EVP_EC_gen("P-256");
    caCert_ = MakeCert(caKey_, "Sonvera Test CA", nullptr, nullptr, true, "");
    caPem_ = CertToPem(caCert_);
}

TestPki::~TestPki()
{
    X509_free(caCert_);
    EVP_PKEY_free(caKey_);
}

// The certificate gets a fresh key of its own. Both OpenSSL objects can be freed here because the
// result carries them as text.
TestCert TestPki::Issue(const std::string& commonName, const std::vector<std::string>& dnsNames,
                        const std::vector<std::string>& ipAddresses)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = MakeCert(key, commonName, caCert_, caKey_, false, SanText(dnsNames, ipAddresses));
    TestCert out{CertToPem(cert), KeyToPem(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

TestCert TestPki::SelfSigned(const std::string& commonName, const std::vector<std::string>& dnsNames)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = MakeCert(key, commonName, nullptr, nullptr, false, SanText(dnsNames, {}));
    TestCert out{CertToPem(cert), KeyToPem(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

TlsTestServer::TlsTestServer(const TlsServerOptions& options, Handler handler)
    : options_(options), handler_(std::move(handler))
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (options_.minVersion != 0 && options_.minVersion < TLS1_2_VERSION)
        SSL_CTX_set_security_level(ctx, 0); // old versions need the lowest level
    if (options_.minVersion != 0)
        SSL_CTX_set_min_proto_version(ctx, options_.minVersion);
    if (options_.maxVersion != 0)
        SSL_CTX_set_max_proto_version(ctx, options_.maxVersion);
    // An upper limit below TLS 1.2 needs the lower security level too, even when no minimum was
    // set; here it is given through the cipher string.
    if (options_.maxVersion != 0 && options_.maxVersion < TLS1_2_VERSION)
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    BIO* certBio = BIO_new_mem_buf(options_.cert.certPem.data(), static_cast<int>(options_.cert.certPem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(options_.cert.keyPem.data(), static_cast<int>(options_.cert.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // The context takes its own references to the certificate and key, so the local ones are
    // released right after.
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    ctx_ = ctx;
    // The listener starts last: a client may connect at once, and Serve needs ctx_ to be set by
    // then.
    tcp_.reset(new TcpTestServer([this](int fd) { Serve(fd); }));
}

// The flag goes up first so that a handshake loop gives up at its next time-out. The context is
// freed after the listener is gone, since Serve creates connections from it.
TlsTestServer::~TlsTestServer()
{
    stopping_ = true;
    tcp_.reset();
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string TlsTestServer::lastServerName()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastServerName_;
}

void TlsTestServer::Serve(int fd)
{
    if (options_.stallHandshake) {
        // Take the client's hello and never answer it.
        WaitPeerClosed(fd, 20000);
        return;
    }
    // A blocked receive returns after 200 ms, which OpenSSL reports as WANT_READ. That lets the
    // accept loop look at the deadline and stopping_, and later lets ReadUntil check its own time
    // limit.
    timeval tv{0, 200 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    int64_t deadline = NowMs() + 20000;
    int r;
    for (;;) {
        r = SSL_accept(ssl);
        if (r == 1)
            break;
        int err = SSL_get_error(ssl, r);
        if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && NowMs() < deadline && !stopping_)
            continue;
        break;
    }
    if (r == 1) {
        ++handshakes_;
        // The pointer is null when the client sent no server name, and it belongs to the
        // connection, so the text is copied.
        const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lastServerName_ = sni ? sni : "";
        }
        if (handler_)
            handler_(ssl);
        // Sends the close notice without waiting for the peer's. It is skipped after a failed
        // handshake, where there is no session to end. SSL_free leaves the descriptor open,
        // because SSL_set_fd does not pass ownership.
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

// Searches the whole text after each read, so a marker split over two reads is still found. The
// result may go on past the marker, and on time-out, close or error it lacks the marker, so the
// caller has to check.
std::string TlsTestServer::ReadUntil(SSL* ssl, const std::string& marker, int timeoutMs)
{
    int64_t deadline = NowMs() + timeoutMs;
    std::string got;
    char buf[4096];
    while (got.find(marker) == std::string::npos && NowMs() < deadline) {
        int n = SSL_read(ssl, buf, sizeof(buf));
        if (n > 0) {
            got.append(buf, static_cast<size_t>(n));
            continue;
        }
        int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
            continue;
        break;
    }
    return got;
}

bool TlsTestServer::WriteAll(SSL* ssl, const std::string& data)
{
    size_t sent = 0;
    int64_t deadline = NowMs() + 20000;
    while (sent < data.size() && NowMs() < deadline) {
        // After a WANT result, sent is unchanged and the retry passes the same pointer and length,
        // as OpenSSL requires for a repeated write.
        int n = SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent));
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        int err = SSL_get_error(ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE)
            continue;
        return false;
    }
    return sent == data.size();
}

} // namespace nettest
