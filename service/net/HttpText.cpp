// The HTTP client's text work that needs no connection: the header map,
// splitting an address, the status line and the query rewrite.
#include "net/HttpClient.h"

#include "net/HttpText.h"
#include "net/NetLog.h"
#include "UrlUtils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace http_text {

bool EqualsNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Truncated(const std::string& s, size_t max)
{
    return s.size() > max ? s.substr(0, max) : s;
}

} // namespace http_text

using http_text::EqualsNoCase;
using http_text::Truncated;

// ---------------------------------------------------------------- HeaderMap

void HeaderMap::Add(const std::string& name, const std::string& value)
{
    map_.emplace(name, value);
}

void HeaderMap::Set(const std::string& name, const std::string& value)
{
    map_[name] = value;
}

std::string HeaderMap::Get(const std::string& name) const
{
    auto it = map_.find(name);
    return it == map_.end() ? std::string() : it->second;
}

bool HeaderMap::Contains(const std::string& name) const
{
    return map_.count(name) != 0;
}

bool HeaderMap::GetAt(size_t index, std::string& name, std::string& value) const
{
    if (index >= map_.size())
        return false;
    auto it = map_.begin();
    std::advance(it, static_cast<long>(index));
    name = it->first;
    value = it->second;
    return true;
}

void HeaderMap::Clear()
{
    map_.clear();
}

// -------------------------------------------------------------- CHttpClient

std::string CHttpClient::FormEncode(const std::string& value)
{
    size_t length = 0;
    char* encoded = UrlEncodeForm(value.data(), value.size(), &length);
    if (encoded == nullptr)
        return std::string();
    std::string out(encoded, length);
    free(encoded);
    return out;
}

int CHttpClient::ParseUrl(const std::string& url, std::string& scheme, std::string& host, int& port,
                          std::string& path, int& tls)
{
    scheme.clear();
    host.clear();
    path.clear();
    port = 0;
    tls = 0;
    if (url.size() < 6)
        return -1;
    size_t colon = url.find(':');
    if (colon == std::string::npos) {
        path = Truncated(url, 4094);
        return -1;
    }
    scheme = Truncated(url.substr(0, colon), 31);
    size_t pos = colon + 1;
    for (int i = 0; i < 2 && pos < url.size() && url[pos] == '/'; ++i)
        ++pos;
    size_t authEnd = url.find_first_of("/?", pos);
    if (authEnd == std::string::npos)
        authEnd = url.size();
    std::string authority = url.substr(pos, authEnd - pos);
    path = Truncated(url.substr(authEnd), 4094);
    size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos)
            return -1;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return -1;
            portText = authority.substr(close + 2);
        }
    } else {
        size_t c = authority.find(':');
        host = authority.substr(0, c);
        if (c != std::string::npos)
            portText = authority.substr(c + 1);
    }
    host = Truncated(host, 255);
    if (scheme.empty() || host.empty())
        return -1;
    if (EqualsNoCase(scheme, "https")) {
        tls = 1;
        port = 443;
    } else {
        port = 80;
    }
    if (!portText.empty()) {
        if (portText.size() > 5)
            return -1;
        for (char ch : portText) {
            if (!std::isdigit(static_cast<unsigned char>(ch)))
                return -1;
        }
        int p = std::atoi(portText.c_str());
        if (p < 0 || p > 65535)
            return -1;
        port = p;
    }
    return 0;
}

int CHttpClient::ParseHostPort(const std::string& url, std::string& scheme, std::string& host, int& port,
                               int& tls)
{
    std::string path;
    if (ParseUrl(url, scheme, host, port, path, tls) != 0)
        return -1;
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https"))
        return -1;
    return 0;
}

int CHttpClient::ParseStatusCode(const std::string& line)
{
    if (line.size() < 4 || !EqualsNoCase(line.substr(0, 4), "HTTP"))
        return -1;
    std::string code = line.size() > 9 ? line.substr(9, 3) : std::string();
    printf("debug:http code:%s\r\n", code.c_str());
    return std::atoi(code.c_str());
}

std::string CHttpClient::NormalizeUrl(const std::string& url)
{
    std::string scheme, host, path;
    int port = 0, tls = 0;
    int split = ParseUrl(url, scheme, host, port, path, tls);
    if (split == 0) {
        static const char* const entities[] = {"&amp;", "&nbsp;", "&quot;", "&lt;", "&gt;"};
        for (const char* e : entities) {
            if (path.find(e) != std::string::npos)
                return url;
        }
    }
    size_t question = url.find('?');
    if (question == std::string::npos)
        return url;

    HeaderMap pairs;
    std::string trailing;
    if (split == 0) {
        std::string query = url.substr(question + 1);
        size_t pos = 0;
        while (pos <= query.size()) {
            size_t amp = query.find('&', pos);
            size_t end = amp == std::string::npos ? query.size() : amp;
            std::string piece = query.substr(pos, end - pos);
            size_t eq = piece.find('=');
            if (eq == std::string::npos) {
                if (!piece.empty()) {
                    // The rest of the query from here on is kept as it is.
                    trailing = Truncated(query.substr(pos), 255);
                    break;
                }
            } else if (eq > 0) {
                pairs.Add(Truncated(piece.substr(0, eq), 255), Truncated(piece.substr(eq + 1), 4095));
            }
            if (amp == std::string::npos)
                break;
            pos = amp + 1;
        }
    }

    std::string out = url.substr(0, question + 1);
    NetPrint("length:%d\r\n\r\n%s\r\n", static_cast<int>(out.size()), out.c_str());
    std::string name, value;
    for (size_t i = 0; pairs.GetAt(i, name, value); ++i) {
        NetPrint("%s = %s \r\n", name.c_str(), value.c_str());
        std::string encoded = value.find('%') != std::string::npos ? value : FormEncode(value);
        if (i > 0)
            out += '&';
        out += name + "=" + encoded;
        if (out.size() >= 4095) {
            out.resize(4095);
            break;
        }
    }
    if (!trailing.empty()) {
        if (out.empty() || out.back() != '?')
            out += '&';
        out += trailing;
    }
    return out;
}

void CHttpClient::NormalizeUrl(char* buf, int size)
{
    if (buf == nullptr || size <= 0)
        return;
    std::string out = NormalizeUrl(std::string(buf));
    size_t n = out.size() < static_cast<size_t>(size - 1) ? out.size() : static_cast<size_t>(size - 1);
    std::memcpy(buf, out.data(), n);
    buf[n] = '\0';
}
