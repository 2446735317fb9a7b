#include "Common.h"

#include <cstdlib>
#include <sys/time.h>

int64_t GetTickMs()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::string BoardRoot()
{
    const char* root = std::getenv("BOARD_ROOT");
    if (root == nullptr)
        return std::string();
    std::string r(root);
    // "/mnt/board//" becomes "/mnt/board", so appending an absolute path gives no double slash.
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    if (r == "/")
        return std::string();
    return r;
}

std::string BoardPath(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath[0] != '/')
        return absolutePath;
    return BoardRoot() + absolutePath;
}

int ControlPort()
{
    const char* value = std::getenv("SONVERA_PORT");
    if (value == nullptr || *value == '\0')
        return 9999;
    char* end = nullptr;
    long port = std::strtol(value, &end, 10);
    // "80a" leaves end at the "a", and 70000 is out of range; both give 9999.
    if (*end != '\0' || port <= 0 || port > 65535)
        return 9999;
    return static_cast<int>(port);
}

std::string LogExcerpt(const std::string& text, size_t limit)
{
    size_t cut = text.size() <= limit ? text.size() : limit;
    // Never end inside a UTF-8 sequence.
    if (cut < text.size())
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
    std::string out;
    out.reserve(cut + 32);
    for (size_t i = 0; i < cut; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7f) ? '.' : static_cast<char>(c);
    }
    if (cut < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}
