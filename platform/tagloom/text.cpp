/*
 * Brings text of uncertain encoding to UTF-8 and fits it into fixed-size fields. A locale string
 * yields an iconv name, which toUtf8 tries only after the UTF-8 test has failed, with ISO-8859-1
 * as the second attempt. The conversion goes through a temporary buffer, so a failed attempt
 * leaves no partial text behind.
 */
#include "text.h"

#include "M3uFileParser.h"

#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace tagloom {

bool isUtf8(const std::string& text) { return CM3uFileParser::IsUtf8(text); }

std::string charsetOf(const char* localLang)
{
    if (!localLang || !*localLang) return "ISO-8859-1";
    const char* dot = std::strchr(localLang, '.');
    std::string name = dot ? dot + 1 : localLang;
    size_t at = name.find('@');
    if (at != std::string::npos) name.resize(at);
    // Reached with an empty name when nothing follows the dot, as in "zh_CN.".
    return name.empty() ? "ISO-8859-1" : name;
}

// One iconv conversion; false when the converter is missing or the input
// does not convert whole.
static bool convert(const std::string& text, const char* from, std::string* out)
{
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::vector<char> buffer(text.size() * 4 + 4);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    bool ok = iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(cd);
    if (ok) out->assign(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
    return ok;
}

std::string toUtf8(const std::string& text, const std::string& charset)
{
    if (isUtf8(text)) return text;
    std::string out;
    // The result is tested again, so a conversion that produces NUL characters is not accepted.
    if (convert(text, charset.c_str(), &out) && isUtf8(out)) return out;
    if (convert(text, "ISO-8859-1", &out)) return out;
    return std::string();
}

void copyField(char* out, size_t size, const std::string& text)
{
    if (size == 0) return;
    // With size 4, "abé" (four bytes) is first cut to 3; text[3] is a continuation byte, so n
    // drops to 2 and "ab" is stored. Text that fits is not shortened.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // Do not end inside a multi-byte character.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace tagloom
