/*
 * Expands printf-style calls into text, masks the values of secret parameters in it, and hands the
 * result to the launch log at level 3 or to standard output. Both outputs share one formatter and
 * drop a record whose format cannot be expanded. Masking works on the finished text, so a secret
 * is caught whether it came from the format or from an argument.
 */
#include "net/NetLog.h"

#include "LaunchLog.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

void Emit(const char* raw)
{
    const std::string text = MaskSecrets(raw);
    LaunchLog(text.c_str(), 3);
}

// Formats into text; false when the format cannot be expanded.
bool FormatText(std::string& text, const char* format, va_list args)
{
    char stackBuf[1024];
    va_list copy;
    // The first vsnprintf uses up args, so the second pass for long text needs its own copy, which
    // has to be ended on both ways out.
    va_copy(copy, args);
    int n = vsnprintf(stackBuf, sizeof(stackBuf), format, args);
    if (n < 0) {
        va_end(copy);
        return false;
    }
    // n leaves out the terminating zero: 1023 characters still fit the stack buffer, while 1024 go
    // to a heap buffer of 1025 bytes.
    if (static_cast<size_t>(n) < sizeof(stackBuf)) {
        text = stackBuf;
    } else {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        vsnprintf(big.data(), big.size(), format, copy);
        text = big.data();
    }
    va_end(copy);
    return true;
}

} // namespace

void NetLog(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    bool ok = FormatText(text, format, args);
    va_end(args);
    if (ok)
        Emit(text.c_str());
}

namespace {

// Names (compared without letter case) whose values are never shown.
const char* const kSecretNames[] = {"apiKey", "sign", "code", "vcode", "key", "signature", "token"};

bool IsSecretName(const std::string& name)
{
    for (const char* secret : kSecretNames) {
        std::string s(secret);
        if (s.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < s.size(); ++i) {
            // tolower is undefined for negative values, which a plain char above 127 may have,
            // hence the casts.
            if (std::tolower(static_cast<unsigned char>(s[i])) !=
                std::tolower(static_cast<unsigned char>(name[i]))) {
                same = false;
                break;
            }
        }
        if (same)
            return true;
    }
    return false;
}

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

} // namespace

// Traced example: "/a?id=7&sign = ab12 x" becomes "/a?id=7&sign = *** x". The name id is copied as
// it stands, sign keeps its blanks and equals sign, and scanning resumes at the blank after the
// value.
std::string MaskSecrets(const std::string& text)
{
    // Looks for "name=value" and "name = value" forms where name follows a
    // separator ("?", "&", a blank, a line start); the value runs to the
    // next "&", blank or line end.
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool atStart = i == 0 || text[i - 1] == '?' || text[i - 1] == '&' ||
                       std::isspace(static_cast<unsigned char>(text[i - 1]));
        if (!atStart || !IsNameChar(text[i])) {
            out += text[i++];
            continue;
        }
        size_t nameEnd = i;
        while (nameEnd < text.size() && IsNameChar(text[nameEnd]))
            ++nameEnd;
        size_t eq = nameEnd;
        while (eq < text.size() && text[eq] == ' ')
            ++eq;
        if (eq >= text.size() || text[eq] != '=' || !IsSecretName(text.substr(i, nameEnd - i))) {
            // Only the name is copied here; what follows it goes through the main loop again.
            out.append(text, i, nameEnd - i);
            i = nameEnd;
            continue;
        }
        size_t valueStart = eq + 1;
        while (valueStart < text.size() && text[valueStart] == ' ')
            ++valueStart;
        size_t valueEnd = valueStart;
        while (valueEnd < text.size() && text[valueEnd] != '&' && text[valueEnd] != ' ' &&
               text[valueEnd] != '\r' && text[valueEnd] != '\n')
            ++valueEnd;
        out.append(text, i, valueStart - i);
        // An empty value stays empty, so "key=&a=1" comes out unchanged.
        if (valueEnd > valueStart)
            out += "***";
        i = valueEnd;
    }
    return out;
}

void NetPrint(const char* format, ...)
{
    std::string text;
    va_list args;
    va_start(args, format);
    bool ok = FormatText(text, format, args);
    va_end(args);
    if (ok)
        fputs(MaskSecrets(text).c_str(), stdout);
}
