#include "net/HttpClient.h"

#include "net/HttpText.h"
#include "net/NetLog.h"
#include "UrlUtils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using http_text::EqualsNoCase;
using http_text::Truncated;

// The header block as logged: cookie values are not shown.
std::string HeaderBlockForLog(const std::string& block)
{
    std::string out;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t eol = block.find('\n', pos);
        size_t end = eol == std::string::npos ? block.size() : eol + 1;
        std::string line = block.substr(pos, end - pos);
        size_t colon = line.find(':');
        // "Set-Cookie: a=b\r\n" is logged as "Set-Cookie: ***\r\n"; a last line without a line end
        // gets none added.
        if (colon != std::string::npos && EqualsNoCase(line.substr(0, colon), "Set-Cookie"))
            line = line.substr(0, colon + 1) + " ***" + (eol == std::string::npos ? "" : "\r\n");
        out += line;
        pos = end;
    }
    return out;
}

} // namespace

// -------------------------------------------------------------- CHttpClient

CHttpClient::CHttpClient(IHttpWebClientObserver* observer)
    : observer_(observer)
{
    Init();
}

CHttpClient::CHttpClient()
{
    Init();
}

void CHttpClient::Init()
{
    connection_.SetObserver(this);
    std::memset(url_, 0, sizeof(url_));
    std::memset(method_, 0, sizeof(method_));
    // The trailing parentheses zero the buffer, so it is a valid empty C string before the first
    // byte arrives.
    requestBuffer_ = new char[kBufferSize]();
    responseBuffer_ = new char[kBufferSize]();
}

CHttpClient::~CHttpClient()
{
    // Closed first, because the connection's callbacks use the two buffers freed below.
    connection_.Close();
    delete[] requestBuffer_;
    delete[] responseBuffer_;
}

int CHttpClient::BuildRequest(char* out, int* length)
{
    std::string scheme, host, path;
    int port = 0, tls = 0;
    if (ParseUrl(url_, scheme, host, port, path, tls) != 0) {
        if (length)
            *length = 0;
        requestLength_ = 0;
        return 0;
    }
    NetLog("\r\nrequest url:\r\n%s\r\nrequest path:\r\n%s\r\n", url_, path.c_str());
    std::string request = std::string(method_) + " ";
    if (proxyEnabled_)
        request += url_;
    else if (path.empty())
        request += "/";
    else if (path[0] != '/')
        request += "/" + path;
    else
        request += path;
    request += " HTTP/1.0\r\n";

    std::string hostText = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    bool defaultPort = (tls == 0 && port == 80) || (tls == 1 && port == 443);
    if (proxyEnabled_) {
        requestHeaders_.Add("X-Online-Host", hostText + ":" + std::to_string(port));
        requestHeaders_.Add("Host", proxyHost_ + ":" + std::to_string(proxyPort_));
    } else {
        requestHeaders_.Add("Host", defaultPort ? hostText : hostText + ":" + std::to_string(port));
    }
    requestHeaders_.Add("Accept", "text/html");
    requestHeaders_.Add("Connection", "close");
    std::string name, value;
    for (size_t i = 0; requestHeaders_.GetAt(i, name, value); ++i)
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    if (request.size() >= static_cast<size_t>(kBufferSize)) {
        if (length)
            *length = 0;
        requestLength_ = 0;
        return 0;
    }
    std::memcpy(out, request.data(), request.size());
    out[request.size()] = '\0';
    requestLength_ = static_cast<int>(request.size());
    if (length)
        *length = requestLength_;
    return requestLength_;
}

int CHttpClient::StartRequest(const char* url, const char* method, const char* body, int bodyLength)
{
    if (url == nullptr)
        return kErrBadUrl;
    const bool post = body != nullptr;
    // The previous request's worker must be gone before its state is reused.
    if (!post)
        connection_.Reset();
    else
        connection_.Close();
    responseHeaders_.Clear();
    headerText_.clear();
    std::strncpy(url_, url, kUrlSize - 1);
    url_[kUrlSize - 1] = '\0';
    NormalizeUrl(url_, kUrlSize);
    std::memset(requestBuffer_, 0, kBufferSize);
    std::memset(responseBuffer_, 0, kBufferSize);
    std::strncpy(method_, method, sizeof(method_) - 1);
    statusCode_ = 0;
    headersComplete_ = 0;
    received_ = 0;
    responseFill_ = 0;
    finished_ = false;

    if (post) {
        requestHeaders_.Add("Content-Length", std::to_string(bodyLength));
        if (!requestHeaders_.Contains("Content-Type"))
            requestHeaders_.Add("Content-Type", "text/xml;charset=utf-8");
    }
    int length = 0;
    BuildRequest(requestBuffer_, &length);
    NetLog("CHttpClient::GetUrl --1\r\n");
    if (length == 0)
        return kErrRequest;
    if (post) {
        if (length + bodyLength > kBufferSize - 5) {
            NetLog("not enough memory,output of memmory\r\n");
            return kErrRequest;
        }
        std::memcpy(requestBuffer_ + length, body, bodyLength);
        std::memcpy(requestBuffer_ + length + bodyLength, "\r\n", 2);
        requestLength_ = length + bodyLength + 2;
    }
    NetLog("CHttpClient::GetUrl ---2\r\n");
    sent_ = 0;

    std::string scheme, host;
    int port = 0, tls = 0;
    if (ParseHostPort(url_, scheme, host, port, tls) != 0) {
        NetLog("url is error,cann't parse url");
        return kErrBadUrl;
    }
    connection_.SetOption(tls);
    if (proxyEnabled_) {
        host = proxyHost_;
        port = proxyPort_;
    }
    int rc = connection_.Connect(host.c_str(), static_cast<uint16_t>(port));
    NetLog("\r\nsocket connect result:%d\r\n", rc);
    return rc;
}

int CHttpClient::GetUrl(const char* url)
{
    return StartRequest(url, "GET", nullptr, 0);
}

int CHttpClient::PostUrl(const char* url, const char* body, int length)
{
    // Checked before StartRequest, so a refused length leaves the previous request and its state
    // untouched.
    if (length < 0 || length > kMaxPostBody)
        return kErrRequest;
    return StartRequest(url, "POST", body ? body : "", length);
}

void CHttpClient::SetProxy(const std::string& host, int port)
{
    proxyEnabled_ = !host.empty();
    proxyHost_ = host;
    proxyPort_ = port > 0 && port <= 65535 ? port : 80;
}

void CHttpClient::Reset()
{
    connection_.Reset();
    proxyPort_ = 80;
    requestHeaders_.Clear();
    responseHeaders_.Clear();
    headerText_.clear();
    std::memset(method_, 0, sizeof(method_));
    std::memset(url_, 0, sizeof(url_));
    std::memset(requestBuffer_, 0, kBufferSize);
    std::memset(responseBuffer_, 0, kBufferSize);
    requestLength_ = 0;
    sent_ = 0;
    statusCode_ = 0;
    headersComplete_ = 0;
    received_ = 0;
    responseFill_ = 0;
    finished_ = false;
}

void CHttpClient::Close()
{
    connection_.Close();
}

void CHttpClient::Stop()
{
    connection_.Stop();
}

void CHttpClient::Finish(bool complete, int code)
{
    // exchange sets the flag and reads its old value in one step. When a close, an error and the
    // observer's own stop compete, the first one reports and the others return here.
    if (finished_.exchange(true))
        return;
    if (observer_ == nullptr)
        return;
    if (complete)
        observer_->OnHttpComplete();
    else
        observer_->OnHttpError(code);
}

void CHttpClient::OnConnected(int)
{
    puts("connect ok\r");
    if (observer_)
        observer_->OnHttpConnected();
}

int CHttpClient::OnSendReady(int, int)
{
    // Nothing is left to send. Both counters refer to requestBuffer_, and for a POST
    // requestLength_ already includes the body and its line end.
    if (sent_ >= requestLength_)
        return 0;
    int piece = requestLength_ - sent_;
    if (piece > CTcpClient::kSendPiece)
        piece = CTcpClient::kSendPiece;
    int n = connection_.Write(requestBuffer_ + sent_, piece);
    sent_ += n;
    return n;
}

void CHttpClient::OnClosed()
{
    // received_ counts header bytes too, so a single byte of whatever kind makes the close a
    // completion; only a silent server gives the error.
    if (received_ > 0)
        Finish(true, 0);
    else
        Finish(false, kErrNoResponse);
}

void CHttpClient::OnSocketError(int code)
{
    // The header block may have broken off before its blank line. What has arrived is parsed now,
    // so a usable status line lets the error below count as the end of the response.
    if (received_ > 0 && !headersComplete_) {
        int parsed = ParseHeaders(responseBuffer_);
        if (parsed > 0)
            headersComplete_ = parsed;
    }
    if (received_ > 0 && headersComplete_) {
        NetLog("Http Connection closed by server\r\n");
        Finish(true, 0);
        return;
    }
    NetLog("CHttpClient::OnSocketError\r\n");
    Finish(false, code);
}

void CHttpClient::OnDataReceived(const char* data, int length)
{
    // Data that comes in after Finish is dropped, so it does not reach an observer that has been
    // told the request is over.
    if (finished_)
        return;
    received_ += length;
    if (headersComplete_) {
        // A 0 from the observer ends the transfer early and still counts as completion. Without an
        // observer the 1 keeps the transfer running to its end.
        int r = observer_ ? observer_->OnHttpData(data, 0, length) : 1;
        if (r == 0) {
            NetLog("-------HTTP Body Received Completed--------\r\n");
            connection_.Close();
            Finish(true, 0);
        }
        return;
    }
    // One byte stays free for the terminator, which the strstr calls below depend on.
    int room = kBufferSize - 1 - responseFill_;
    int take = length < room ? length : room;
    if (take > 0) {
        std::memcpy(responseBuffer_ + responseFill_, data, take);
        responseFill_ += take;
        responseBuffer_[responseFill_] = '\0';
    }
    // Searches the whole buffer and not just the new bytes, so a blank line split between two
    // reads is found. The bare "\n\n" is tried second, for servers that leave out the carriage
    // return.
    const char* end = std::strstr(responseBuffer_, "\r\n\r\n");
    int markLength = 4;
    if (end == nullptr) {
        end = std::strstr(responseBuffer_, "\n\n");
        markLength = 2;
    }
    if (end == nullptr)
        return;
    int headerLength = static_cast<int>(end - responseBuffer_) + markLength;
    // The first read can carry body bytes behind the headers. For "HTTP/1.0 200 OK\r\n\r\nabc" the
    // mark is at 15, headerLength is 19 and piece takes the remaining 22 - 19 = 3 bytes. The copy
    // must come before the memset, which wipes them from the buffer.
    std::string piece(responseBuffer_ + headerLength, responseFill_ - headerLength);
    std::memset(responseBuffer_ + headerLength, 0, responseFill_ - headerLength);
    responseFill_ = headerLength;
    headersComplete_ = ParseHeaders(responseBuffer_);
    NetLog("Get HTTP Headers\r\n%s-------HTTP Header--------\r\n",
           HeaderBlockForLog(std::string(responseBuffer_, headerLength)).c_str());
    // Set whatever ParseHeaders returned, so the next data is handled as body and not added to the
    // header block.
    headersComplete_ = 1;
    if (!piece.empty()) {
        int r = observer_ ? observer_->OnHttpData(piece.c_str(), 0, static_cast<int>(piece.size())) : 1;
        if (r == 0) {
            NetLog("-------HTTP Body Received Completed--------\r\n");
            connection_.Close();
            Finish(true, 0);
        }
    } else {
        NetLog("-------HTTP Body Length 0--------\r\n");
    }
}

// Returns 1 once the lines are split and the observer has been told, 0 when the status line is
// unusable, and -1 when there is no text or no complete first line. In the last two cases the
// response headers stay empty and OnHttpHeaders is not called.
int CHttpClient::ParseHeaders(const char* text)
{
    responseHeaders_.Clear();
    if (text == nullptr)
        return -1;
    std::string all(text);
    size_t pos = 0;
    if (statusCode_ < 1) {
        size_t eol = all.find('\n');
        if (eol == std::string::npos)
            return -1;
        size_t lineEnd = (eol > 0 && all[eol - 1] == '\r') ? eol - 1 : eol;
        if (lineEnd == 0 || lineEnd > 511)
            return 0;
        statusCode_ = ParseStatusCode(all.substr(0, lineEnd));
        if (statusCode_ < 1)
            return 0; // not a status line: nothing usable
        pos = eol + 1;
    }
    // Keeps the block as received, status line included, while the loop below fills the map from
    // the lines after it.
    headerText_ = all;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        if (eol == std::string::npos)
            break; // a last line without a line end
        size_t lineEnd = (eol > pos && all[eol - 1] == '\r') ? eol - 1 : eol;
        std::string line = all.substr(pos, lineEnd - pos);
        pos = eol + 1;
        if (line.empty() || line.size() > 4094)
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = Truncated(line.substr(0, colon), 255);
        size_t v = colon + 1;
        // Spaces before the value are dropped, so "Content-Type:  text/html" is stored as
        // "text/html". Spaces at the end stay.
        if (v < line.size() && line[v] == ' ') {
            while (v < line.size() && line[v] == ' ')
                ++v;
        }
        std::string value = line.substr(v);
        if (value.size() >= 4095)
            value.clear();
        // Cookies go to their own hook and not into the map. Of other headers that repeat, Add
        // keeps the first.
        if (EqualsNoCase(name, "Set-Cookie"))
            OnSetCookie(value.c_str());
        else
            responseHeaders_.Add(name, value);
    }
    // OnDataReceived still holds the first body bytes in its own copy at this point, so the
    // observer hears of the headers before it gets data.
    if (observer_)
        observer_->OnHttpHeaders();
    return 1;
}

void CHttpClient::OnSetCookie(const char*)
{
    // Cookies are not kept.
}

int CHttpClient::OnHttpEvent(int a, int b)
{
    // The observer's answer is passed straight back; with no observer it is 0.
    return observer_ ? observer_->OnHttpEvent(a, b) : 0;
}
