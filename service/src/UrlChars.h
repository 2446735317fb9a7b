// Character classes and copies that the URL utilities' sources share.
#pragma once

#include <cstdlib>
#include <cstring>

namespace urlchars {

inline bool IsAsciiAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A malloc'd copy of text, to be freed with free(); nullptr when memory is out.
inline char* CopyText(const char* text)
{
    size_t n = strlen(text);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy != nullptr)
        memcpy(copy, text, n + 1);
    return copy;
}

// Characters a host and a path may hold besides the unreserved ones.
constexpr char kHostExtras[] = ":";
constexpr char kPathExtras[] = "/@:";

} // namespace urlchars
