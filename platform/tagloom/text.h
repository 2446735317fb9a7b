// Text helpers of the tag library.
#pragma once

#include <string>

namespace tagloom {

// True when the bytes are well-formed UTF-8 without NUL bytes (the shared
// playlist code's test).
bool isUtf8(const std::string& text);
// The iconv name of the character set of LOCAL_LANG: "zh_CN.GBK" -> "GBK",
// "GBK" -> "GBK", null or empty -> "ISO-8859-1".
std::string charsetOf(const char* localLang);
// Text as UTF-8: valid UTF-8 unchanged, otherwise converted from charset;
// when that fails, from ISO-8859-1 (which always succeeds).
std::string toUtf8(const std::string& text, const std::string& charset);
// Copies text into a fixed field of size bytes, cut at a character boundary
// and always terminated.
void copyField(char* out, size_t size, const std::string& text);

}  // namespace tagloom
