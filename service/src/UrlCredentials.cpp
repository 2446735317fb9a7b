#include "UrlCredentials.h"

bool UrlAuthority(const std::string& url, size_t& start, size_t& length)
{
    size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return false;
    start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    length = (end == std::string::npos ? url.size() : end) - start;
    return true;
}

std::string UrlWithoutCredentials(const std::string& url)
{
    size_t start = 0, length = 0;
    if (!UrlAuthority(url, start, length))
        return url;
    size_t at = url.rfind('@', start + length);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}
