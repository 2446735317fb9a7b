// One HTTP/1.0 request at a time (GET or POST) over its own connection.
//
// Before a request goes out the query of the address is rewritten: its
// parameters are put in name order and their values form-encoded. The
// response body is not interpreted: it goes to the observer piece by
// piece and the observer says when it has all of it.
#pragma once

#include "TcpClient.h"
#include "net/TcpClientWithSSL.h"

#include <atomic>
#include <map>
#include <string>

// An ordered map of header names to values; names compare byte by byte.
class HeaderMap {
public:
    // Inserts only when the name is absent.
    void Add(const std::string& name, const std::string& value);
    // Inserts or replaces.
    void Set(const std::string& name, const std::string& value);
    std::string Get(const std::string& name) const;
    bool Contains(const std::string& name) const;
    // The pair at that position of the name order; false when out of range.
    bool GetAt(size_t index, std::string& name, std::string& value) const;
    void Clear();
    size_t Size() const { return map_.size(); }

private:
    std::map<std::string, std::string> map_;
};

class IHttpWebClientObserver {
public:
    virtual ~IHttpWebClientObserver() = default;
    virtual void OnHttpConnected() = 0;
    // After each parse of the response header block.
    virtual void OnHttpHeaders() = 0;
    // A piece of the body at data + offset (zero-terminated); return 0 when
    // the body is complete, anything else to go on receiving.
    virtual int OnHttpData(const char* data, int offset, int length) = 0;
    virtual void OnHttpComplete() = 0;
    virtual void OnHttpError(int code) = 0;
    // Forwarded by CHttpClient::OnHttpEvent; nothing calls it.
    virtual int OnHttpEvent(int, int) { return 1; }
};

class CHttpClient : public MTcpSocketObserver {
public:
    enum {
        kErrRequest = -16,     // empty request or POST body too large
        kErrNoResponse = -18,  // closed before any byte arrived
        kErrBadUrl = -26,      // no usable scheme or host
    };
    static const int kUrlSize = 4096;
    static const int kBufferSize = 262144;
    static const int kMaxPostBody = 245760;

    explicit CHttpClient(IHttpWebClientObserver* observer);
    CHttpClient();
    ~CHttpClient() override;
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // MTcpSocketObserver (called on the connection's worker thread).
    void OnConnected(int code) override;
    void OnDataReceived(const char* data, int length) override;
    void OnClosed() override;
    int OnSendReady(int offset, int pending) override;
    void OnSocketError(int code) override;

    virtual void Reset();
    virtual void Close();
    virtual int GetUrl(const char* url);
    virtual int PostUrl(const char* url, const char* body, int length);
    virtual void Stop();
    virtual int BuildRequest(char* out, int* length);
    virtual int ParseHeaders(const char* text);
    virtual void OnSetCookie(const char* value);
    virtual int OnHttpEvent(int a, int b);

    int GetStatusCode() const { return statusCode_; }
    // All bytes received for the current request (headers and body).
    int GetReceivedBytes() const { return received_; }
    HeaderMap& GetRequestHeaders() { return requestHeaders_; }
    const HeaderMap& GetResponseHeaders() const { return responseHeaders_; }
    const std::string& GetHeaderText() const { return headerText_; }
    const char* GetUrlText() const { return url_; }
    CTcpClientWithSSL& Connection() { return connection_; }
    void SetObserver(IHttpWebClientObserver* observer) { observer_ = observer; }

    // Proxy mode (off unless set; caller's thread, before GetUrl): the request
    // line carries the whole address, "X-Online-Host" names the address's
    // host and port, "Host" the proxy's, and the connection goes to the
    // proxy. An empty host switches the mode off. Reset() puts the port back
    // to 80 and keeps the mode.
    void SetProxy(const std::string& host, int port = 80);
    bool ProxyEnabled() const { return proxyEnabled_; }
    const std::string& ProxyHost() const { return proxyHost_; }
    int ProxyPort() const { return proxyPort_; }

    // Rewrites the query of the address in buf (at most size - 1 bytes):
    // parameters in name order, values form-encoded.
    static void NormalizeUrl(char* buf, int size);
    static std::string NormalizeUrl(const std::string& url);
    // Split an address; 0 on success, -1 otherwise. tls is 1 for https.
    static int ParseUrl(const std::string& url, std::string& scheme, std::string& host, int& port,
                        std::string& path, int& tls);
    // Like ParseUrl but accepts only http and https.
    static int ParseHostPort(const std::string& url, std::string& scheme, std::string& host, int& port,
                             int& tls);
    // The status code of a status line, -1 when it is not one.
    static int ParseStatusCode(const std::string& line);
    // Form encoding: space "+", letters, digits, "-", "." and "_" kept,
    // every other byte "%XX" (upper-case hex).
    static std::string FormEncode(const std::string& value);

private:
    void Init();
    int StartRequest(const char* url, const char* method, const char* body, int bodyLength);
    void Finish(bool complete, int code);

    IHttpWebClientObserver* observer_ = nullptr;
    CTcpClientWithSSL connection_;
    HeaderMap requestHeaders_;
    HeaderMap responseHeaders_;
    char url_[kUrlSize];
    char method_[256];
    char* requestBuffer_ = nullptr;
    char* responseBuffer_ = nullptr;
    int requestLength_ = 0;
    int sent_ = 0;
    std::atomic<int> statusCode_{0};
    int headersComplete_ = 0;
    std::atomic<int> received_{0};
    int responseFill_ = 0;
    std::string headerText_;
    bool proxyEnabled_ = false;
    std::string proxyHost_;
    int proxyPort_ = 80;
    // One of complete or error per request, even when several paths end it.
    std::atomic<bool> finished_{false};
};
