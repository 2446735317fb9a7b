// Tag text to UTF-8 (see toUtf8 in AVFileReader.h).
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reader/AVFileReader.h"

bool isValidUtf8(const char* text, size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t need;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
        } else {
            return false;  // stray continuation, overlong lead (C0/C1) or above F4
        }
        for (size_t k = 1; k <= need; ++k) {
            if (i + k >= length || (s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000)) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        if (cp > 0x10FFFF) return false;
        i += need + 1;
    }
    return true;
}

std::optional<std::string> toUtf8(const char* text) {
    if (!text) return std::nullopt;
    size_t length = strlen(text);
    if (isValidUtf8(text, length)) return std::string(text, length);

    std::string from = "ISO8859-1";
    const char* lang = getenv("LOCAL_LANG");
    if (lang && strlen(lang) >= 7 && lang[5] == '.') from = lang + 6;

    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;

    std::vector<char> out(4 * length + 1, 0);
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* outPtr = out.data();
    size_t outLeft = out.size() - 1;
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        printf("convert from :%s to %s fails\r\n", from.c_str(), "UTF-8");
    }
    iconv_close(cd);
    return std::string(out.data(), static_cast<size_t>(outPtr - out.data()));
}
