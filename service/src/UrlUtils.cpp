#include "UrlUtils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "UrlChars.h"

using namespace urlchars;

namespace {

const char kHexUpper[] = "0123456789ABCDEF";
const char kSubDelims[] = "!$&'()*+,;=";
const char kUriExtras[] = ":/?#[]@";

bool IsHexDigit(unsigned char c) { return IsAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The argument must be a hex digit, because the last return takes a lower-case letter for granted:
// f gives 102 - 97 + 10 = 15. Callers test with IsHexDigit or StartsValidEscape first.
int HexValue(unsigned char c)
{
    if (IsAsciiDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - 'a' + 10;
}

// c is in set (the terminator never counts).
bool InSet(unsigned char c, const char* set)
{
    return c != 0 && set != nullptr && strchr(set, c) != nullptr;
}

// Narrower than UriIsUnreserved: the tilde is missing, so form encoding writes it as %7E.
bool IsFormSafe(unsigned char c)
{
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_';
}

// The tests stop at the first failure. A % at the end of the text is rejected on the terminator,
// and nothing behind that is read.
bool StartsValidEscape(const char* p)
{
    return p[0] == '%' && IsHexDigit(static_cast<unsigned char>(p[1])) &&
           IsHexDigit(static_cast<unsigned char>(p[2]));
}

// Room for every byte expanded to three, plus a terminator.
char* AllocEscaped(size_t length)
{
    // Keeps length * 3 + 1 from wrapping around, which would give a block too small for the bytes
    // written later.
    if (length > (SIZE_MAX - 1) / 3)
        return nullptr;
    return static_cast<char*>(malloc(length * 3 + 1));
}

// Appends c to out at o, as it is when keep is set, otherwise as %XX.
void PutByte(char* out, size_t& o, unsigned char c, bool keep)
{
    if (keep) {
        out[o++] = static_cast<char>(c);
    } else {
        // The byte 0xE9 becomes %E9: its upper four bits are 14, the digit E, and its lower four
        // are 9.
        out[o++] = '%';
        out[o++] = kHexUpper[c >> 4];
        out[o++] = kHexUpper[c & 0x0F];
    }
}

} // namespace

// ---- percent-encoding and validation ----

bool UriIsUnreserved(unsigned char c)
{
    // Zero counts as unreserved here, so code that handles raw bytes has to test for it
    // separately, as UriEncodeBytes does.
    return c == 0 || IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// length carries the byte count in and the encoded length out, without the terminator. The three
// bytes of "a b" come back as a%20b with length 5. A null pointer with length 0 gives an empty
// string.
char* UriEncodeBytes(const void* bytes, size_t* length)
{
    if (length == nullptr || (bytes == nullptr && *length != 0))
        return nullptr;
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    size_t n = *length;
    char* out = AllocEscaped(n);
    if (out == nullptr)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = in[i];
        // A zero byte is escaped too: copied raw it would cut the text.
        PutByte(out, o, c, c != 0 && UriIsUnreserved(c));
    }
    out[o] = '\0';
    *length = o;
    return out;
}

char* UriEncode(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t n = strlen(text);
    return UriEncodeBytes(text, &n);
}

// Works in place because three characters shrink to one, so the writer never passes the reader:
// a%20b becomes "a b". The result is the caller's own pointer, not a new block.
char* UriDecode(char* text)
{
    if (text == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // Check first so that a bad escape leaves the text as it was.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        if (!StartsValidEscape(p)) {
            errno = EINVAL;
            return nullptr;
        }
        // Steps onto the second digit; the loop's own increment then leaves the escape.
        p += 2;
    }
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in == '%') {
            *out++ = static_cast<char>(HexValue(static_cast<unsigned char>(in[1])) * 16 +
                                       HexValue(static_cast<unsigned char>(in[2])));
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return text;
}

// Null extras simply allow nothing more. An escape must be complete, so a%2F passes and a%2 fails.
// Bytes from 0x80 up fail as well unless they are escaped, for example by IriToUri.
bool UriValidateComponent(const char* text, const char* extras)
{
    if (text == nullptr)
        return false;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (UriIsUnreserved(c) || InSet(c, kSubDelims) || InSet(c, extras))
            continue;
        if (!StartsValidEscape(p))
            return false;
        p += 2;
    }
    return true;
}

// Decides once for the whole text what a % means. If each one starts a valid escape they are kept;
// a single bad one makes the text count as unencoded and all are escaped, so a%20b% becomes
// a%2520b%25.
char* UriFixupComponent(const char* text, const char* extras)
{
    if (text == nullptr)
        return nullptr;
    bool escapePercent = false;
    for (const char* p = strchr(text, '%'); p != nullptr; p = strchr(p + 1, '%')) {
        if (!StartsValidEscape(p)) {
            escapePercent = true;
            break;
        }
    }
    char* out = AllocEscaped(strlen(text));
    if (out == nullptr)
        return nullptr;
    size_t o = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool keep = UriIsUnreserved(c) || InSet(c, kSubDelims) || InSet(c, extras) || (c == '%' && !escapePercent);
        PutByte(out, o, c, keep);
    }
    out[o] = '\0';
    return out;
}

char* UriFixup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    // Valid text is copied rather than returned itself, so the caller gets a new block in both
    // cases.
    if (UriValidateComponent(text, kUriExtras))
        return CopyText(text);
    return UriFixupComponent(text, kUriExtras);
}

// Escapes just the bytes from 0x80 up: é in UTF-8 is C3 A9 and becomes %C3%A9. ASCII stays as it
// is, even where it is not valid in a URI, and is left to later checks.
char* IriToUri(const char* text)
{
    if (text == nullptr)
        return nullptr;
    char* out = AllocEscaped(strlen(text));
    if (out == nullptr)
        return nullptr;
    size_t o = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        PutByte(out, o, c, c < 0x80);
    }
    out[o] = '\0';
    return out;
}

// International names are not converted: a byte from 0x80 up gives null with errno ENOSYS. ASCII
// names are copied unchanged, without changing their case.
char* HostToAscii(const char* host)
{
    if (host == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    for (const char* p = host; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            errno = ENOSYS;
            return nullptr;
        }
    }
    return CopyText(host);
}

bool UriHasPercent(const char* text)
{
    return text != nullptr && *text != '\0' && strchr(text, '%') != nullptr;
}

// ---- form encoding ----

char* UrlEncodeForm(const void* bytes, size_t length, size_t* outLength)
{
    // Works on raw bytes, so a zero inside the data becomes %00. The text "a b&c" gives a+b%26c.
    if (bytes == nullptr && length != 0)
        return nullptr;
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    char* out = AllocEscaped(length);
    if (out == nullptr)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = in[i];
        if (c == ' ')
            out[o++] = '+';
        else
            PutByte(out, o, c, IsFormSafe(c));
    }
    out[o] = '\0';
    if (outLength != nullptr)
        *outLength = o;
    return out;
}

// Decodes in place and returns the new length. Unlike UriDecode it keeps a broken escape as it
// stands, so 50%+x gives "50% x". Without any escape the terminator lands at index length, so the
// buffer needs one byte beyond that.
size_t UrlDecodeForm(char* buffer, size_t length)
{
    if (buffer == nullptr)
        return 0;
    size_t o = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(buffer[i]);
        if (c == '+') {
            buffer[o++] = ' ';
        } else if (c == '%' && i + 2 < length && IsHexDigit(static_cast<unsigned char>(buffer[i + 1])) &&
                   IsHexDigit(static_cast<unsigned char>(buffer[i + 2]))) {
            buffer[o++] = static_cast<char>(HexValue(static_cast<unsigned char>(buffer[i + 1])) * 16 +
                                            HexValue(static_cast<unsigned char>(buffer[i + 2])));
            i += 2;
        } else {
            buffer[o++] = static_cast<char>(c);
        }
    }
    buffer[o] = '\0';
    return o;
}

// ---- tests ----

bool StartsWithNoCase(const char* text, const char* prefix)
{
    if (text == nullptr || prefix == nullptr)
        return false;
    size_t n = strlen(prefix);
    if (n > strlen(text))
        return false;
    return strncasecmp(text, prefix, n) == 0;
}

bool EndsWithNoCase(const char* text, const char* suffix)
{
    if (text == nullptr || suffix == nullptr)
        return false;
    size_t n = strlen(suffix);
    size_t len = strlen(text);
    // This test has to come first: with a longer suffix, len - n would wrap around and point far
    // outside the text. An empty suffix matches any text.
    if (n > len)
        return false;
    return strncasecmp(text + len - n, suffix, n) == 0;
}

// Judges by the prefix alone, in any letter case; what follows the slashes is not checked. Null
// gives false through StartsWithNoCase.
bool IsNetworkUrl(const char* text)
{
    static const char* const kPrefixes[] = {"http://", "https://", "ftp://", "smb://", "rtsp://", "mms://"};
    for (const char* prefix : kPrefixes)
        if (StartsWithNoCase(text, prefix))
            return true;
    return false;
}

// An https address gives false, because its fifth character is an s where the prefix has a colon.
bool IsHttpUrl(const char* text)
{
    return IsNetworkUrl(text) && StartsWithNoCase(text, "http://");
}

// Matches optical drive nodes such as /dev/sr0 by their prefix, without looking at the device.
bool IsAudioCdPath(const char* text)
{
    return StartsWithNoCase(text, "/dev/sr");
}

char* StrToLower(char* text)
{
    if (text == nullptr)
        return nullptr;
    // tolower needs a value in the range of unsigned char. Without the cast, bytes from 0x80 up
    // could arrive as negative numbers.
    for (char* p = text; *p != '\0'; ++p)
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return text;
}

// ---- query lookup ----

int GetUrlQueryValue(const char* url, const char* key, char* value, size_t max)
{
    // Emptied first, so the failures below leave an empty string and no old content.
    if (value != nullptr)
        value[0] = '\0';
    if (url == nullptr || key == nullptr || value == nullptr || *key == '\0')
        return -1;
    // The ? has to be among the first 4096 bytes; one further on counts as no query.
    const void* q = memchr(url, '?', strnlen(url, 4096));
    if (q == nullptr)
        return -1;
    const char* found = strstr(static_cast<const char*>(q), key);
    if (found == nullptr)
        return -1;
    const char* start = found + strlen(key);
    if (*start != '=')
        return -1;
    ++start;
    const char* amp = strchr(start, '&');
    size_t len = amp != nullptr ? static_cast<size_t>(amp - start) : strlen(start);
    // A longer value is cut to max characters without an error. The terminator follows them, so
    // value needs room for max + 1 bytes. Escapes are copied as they are and not decoded.
    if (len > max)
        len = max;
    memcpy(value, start, len);
    value[len] = '\0';
    return 0;
}
