/*
 * Converts text to and from percent-encoded form, takes URLs apart and rebuilds them, resolves
 * relative references and answers small questions about a URL. UriSplit parses one private copy of
 * the text; UriParse and UriParseFixup add a path check, UriCompose reverses the split, and
 * UriResolve joins these with path merging and dot removal. The encoders return new malloc blocks,
 * while UriDecode, UrlDecodeForm, UriRemoveDotSegments and StrToLower rewrite the caller's text in
 * place. A split result points into its own buffer, so its parts are valid until UriClear releases
 * it.
 */
#include "UrlUtils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

const char kHexUpper[] = "0123456789ABCDEF";
const char kSubDelims[] = "!$&'()*+,;=";
// Each of these sets is allowed in one kind of text on top of the unreserved characters and
// kSubDelims. The colon in a host is there for IPv6 addresses.
const char kHostExtras[] = ":";
const char kPathExtras[] = "/@:";
const char kUriExtras[] = ":/?#[]@";

bool IsAsciiAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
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

bool IsSchemeChar(unsigned char c)
{
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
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

char* CopyText(const char* text)
{
    size_t n = strlen(text);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy != nullptr)
        memcpy(copy, text, n + 1);
    return copy;
}

// The source needs no terminator, but n bytes must be readable there; the copy gets its own
// terminator.
char* CopyBytes(const char* text, size_t n)
{
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy != nullptr) {
        memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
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

// ---- split, compose, resolve ----

int UriSplit(UriParts* parts, const char* text)
{
    // The text is cut by writing zeros over the separators of one private copy; just the host gets
    // a block of its own. Some failures still leave other parts filled, so UriClear is needed
    // after a failed call too.
    if (parts == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Old contents are overwritten without being freed, so a struct that was already filled has to
    // go through UriClear first.
    memset(parts, 0, sizeof(*parts));
    if (text == nullptr) {
        errno = EINVAL;
        return -1;
    }
    char* buf = IriToUri(text);
    if (buf == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    parts->buffer = buf;

    char* cur = buf;
    char* p = buf;
    // Stops at the first character a scheme cannot hold. For mailto:x that is the colon and the
    // scheme is mailto; for /a:b it is index 0, so there is no scheme.
    while (IsSchemeChar(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == ':' && p != buf) {
        *p = '\0';
        parts->scheme = buf;
        cur = p + 1;
    }

    // The fragment is cut before the query is looked for, so a ? behind the # is not taken for a
    // query. The fragment itself is not kept.
    if (char* hash = strchr(cur, '#'))
        *hash = '\0';
    if (char* question = strchr(cur, '?')) {
        *question = '\0';
        parts->query = question + 1;
    }

    // Without the two slashes there is no authority, and the rest is the path. It can be empty
    // here but not null.
    if (strncmp(cur, "//", 2) != 0) {
        parts->path = cur;
        return 0;
    }

    int result = 0;
    char* authority = cur + 2;
    // Overwriting the slash keeps the searches below inside the authority. Until it is put back at
    // the end, path points at a zero byte.
    char* slash = strchr(authority, '/');
    if (slash != nullptr) {
        *slash = '\0';
        parts->path = slash;
    }

    char* hostPart = authority;
    // The last @ separates the user part from the host, so an earlier unescaped @ stays in the
    // user part. The password begins after the first colon and may contain more of them.
    if (char* at = strrchr(authority, '@')) {
        *at = '\0';
        hostPart = at + 1;
        parts->user = authority;
        if (char* colon = strchr(authority, ':')) {
            *colon = '\0';
            parts->password = colon + 1;
        }
        // Decoding comes after the cuts, so an escaped colon or @ is not mistaken for a separator.
        // A bad escape drops both user and password, but the host, port and path are still worked
        // out.
        if (UriDecode(parts->user) == nullptr ||
            (parts->password != nullptr && UriDecode(parts->password) == nullptr)) {
            parts->user = nullptr;
            parts->password = nullptr;
            errno = EINVAL;
            result = -1;
        }
    }

    char* portText = nullptr;
    // Brackets enclose an IPv6 address, whose colons must not be read as the start of a port.
    // [::1]:554 gives the host ::1 and the port 554.
    char* closing = hostPart[0] == '[' ? strrchr(hostPart, ']') : nullptr;
    if (closing != nullptr) {
        parts->host = CopyBytes(hostPart + 1, static_cast<size_t>(closing - hostPart - 1));
        if (parts->host == nullptr)
            errno = ENOMEM;
        if (closing[1] == ':')
            portText = closing + 2;
    } else {
        if (char* colon = strchr(hostPart, ':')) {
            *colon = '\0';
            portText = colon + 1;
        }
        if (UriDecode(hostPart) != nullptr)
            parts->host = HostToAscii(hostPart);
    }

    if (parts->host == nullptr) {
        result = -1;
    } else if (!UriValidateComponent(parts->host, kHostExtras)) {
        free(parts->host);
        parts->host = nullptr;
        errno = EINVAL;
        result = -1;
    }

    // A colon with nothing behind it leaves the port at 0 and is not an error.
    if (portText != nullptr && *portText != '\0') {
        char* end = nullptr;
        errno = 0;
        // strtoul would also accept blanks and a sign, so the first character must be a digit;
        // otherwise end stays null and the test below fails. A port of 70000 is stored, yet the
        // result is -1.
        unsigned long port = IsAsciiDigit(static_cast<unsigned char>(*portText)) ? strtoul(portText, &end, 10) : 0;
        bool overflow = errno == ERANGE || port > UINT32_MAX;
        parts->port = overflow ? 0 : static_cast<uint32_t>(port);
        if (end == nullptr || *end != '\0' || overflow || port > 65535) {
            errno = EINVAL;
            result = -1;
        }
    }

    // This has to wait until the host is copied and the port is read, because with the slash back
    // the authority text runs on into the path.
    if (parts->path != nullptr)
        *parts->path = '/';
    return result;
}

// The strict variant: a path with a character that is not allowed is dropped and the result is -1,
// while the other parts stay filled.
int UriParse(UriParts* parts, const char* text)
{
    int result = UriSplit(parts, text);
    if (parts != nullptr && parts->path != nullptr && !UriValidateComponent(parts->path, kPathExtras)) {
        parts->path = nullptr;
        errno = EINVAL;
        result = -1;
    }
    return result;
}

// The forgiving variant: a bad path is repaired into pathBuffer instead of being dropped, so "/a
// b" becomes /a%20b and does not count as an error.
int UriParseFixup(UriParts* parts, const char* text)
{
    int result = UriSplit(parts, text);
    if (parts != nullptr && parts->path != nullptr && !UriValidateComponent(parts->path, kPathExtras)) {
        parts->pathBuffer = UriFixupComponent(parts->path, kPathExtras);
        parts->path = parts->pathBuffer;
        if (parts->pathBuffer == nullptr) {
            errno = ENOMEM;
            result = -1;
        }
    }
    return result;
}

// The remaining text parts point into these blocks and must not be freed themselves. The memset
// leaves null pointers, so a second call frees nothing.
void UriClear(UriParts* parts)
{
    if (parts == nullptr)
        return;
    free(parts->host);
    free(parts->buffer);
    free(parts->pathBuffer);
    memset(parts, 0, sizeof(*parts));
}

// UriSplit decodes user and password, so they are encoded again here, while path and query were
// kept escaped and are copied as they are. User, password and port appear just when there is a
// host, and port 0 means that none is written.
char* UriCompose(const UriParts* parts)
{
    if (parts == nullptr)
        return nullptr;
    StringBuffer sb;
    if (sb.Open() != 0)
        return nullptr;
    if (parts->scheme != nullptr)
        sb.Printf("%s:", parts->scheme);
    if (parts->host != nullptr) {
        sb.PutString("//");
        if (parts->user != nullptr) {
            UriText user(UriEncode(parts->user));
            if (user == nullptr) {
                // A failed allocation is noted in the buffer, and the outcome is left to the Close
                // check at the end.
                sb.error = -1;
            } else {
                sb.PutString(user.get());
                if (parts->password != nullptr) {
                    UriText password(UriEncode(parts->password));
                    if (password == nullptr)
                        sb.error = -1;
                    else
                        sb.Printf(":%s", password.get());
                }
                sb.PutChar('@');
            }
        }
        // A colon in the host marks an IPv6 address. The brackets keep its colons apart from the
        // port: ::1 with port 554 gives [::1]:554.
        bool literal = strchr(parts->host, ':') != nullptr;
        if (literal && parts->port != 0)
            sb.Printf("[%s]:%u", parts->host, static_cast<unsigned>(parts->port));
        else if (literal)
            sb.Printf("[%s]", parts->host);
        else if (parts->port != 0)
            sb.Printf("%s:%u", parts->host, static_cast<unsigned>(parts->port));
        else
            sb.PutString(parts->host);
    }
    if (parts->path != nullptr)
        sb.PutString(parts->path);
    if (parts->query != nullptr)
        sb.Printf("?%s", parts->query);
    if (sb.Close() != 0)
        return nullptr;
    return sb.text;
}

// Keeps the base up to and including its last slash, so /a/b and c give /a/c. A null base path
// gives /c, and a base path without a slash adds nothing. Dot segments stay in for
// UriRemoveDotSegments.
char* UriMergePaths(const char* basePath, const char* refPath)
{
    if (refPath == nullptr)
        return nullptr;
    StringBuffer sb;
    if (sb.Open() != 0)
        return nullptr;
    if (basePath == nullptr) {
        sb.PutChar('/');
    } else if (const char* last = strrchr(basePath, '/')) {
        sb.Write(basePath, static_cast<size_t>(last - basePath + 1));
    }
    sb.PutString(refPath);
    if (sb.Close() != 0)
        return nullptr;
    return sb.text;
}

// Copies the path over itself one segment at a time. For /a/b/../c it writes /a and /b, drops /b
// again on meeting /../ and then writes /c, which leaves /a/c.
char* UriRemoveDotSegments(char* path)
{
    if (path == nullptr)
        return nullptr;
    char* in = path;
    char* out = path; // the output never overtakes the input
    // Moves out back to the slash of the last written segment. At the start of the path it stays
    // put, so surplus .. segments vanish and /../a gives /a.
    auto cutLastSegment = [&] {
        char* p = out;
        while (p > path && *(p - 1) != '/')
            --p;
        out = p > path ? p - 1 : path;
    };
    while (*in != '\0') {
        if (strncmp(in, "../", 3) == 0) {
            in += 3;
        } else if (strncmp(in, "./", 2) == 0) {
            in += 2;
        } else if (strncmp(in, "/./", 3) == 0) {
            in += 2;
        } else if (strcmp(in, "/.") == 0) {
            // Turns the dot into a slash and steps onto it, so that the path keeps its closing
            // slash: the text /a/. is reduced to /a/ here.
            in[1] = '/';
            in += 1;
        } else if (strncmp(in, "/../", 4) == 0) {
            in += 3;
            cutLastSegment();
        } else if (strcmp(in, "/..") == 0) {
            in[2] = '/';
            in += 2;
            cutLastSegment();
        } else if (strcmp(in, ".") == 0 || strcmp(in, "..") == 0) {
            in += strlen(in);
        } else {
            // Copies one segment with its leading slash and stops at the next slash, which the
            // tests above need to see.
            if (*in == '/')
                *out++ = *in++;
            while (*in != '\0' && *in != '/')
                *out++ = *in++;
        }
    }
    *out = '\0';
    return path;
}

char* UriResolve(const char* base, const char* ref)
{
    if (ref == nullptr)
        return nullptr;
    UriParts r;
    if (UriParse(&r, ref) != 0) {
        UriClear(&r);
        return nullptr;
    }
    // A reference with its own scheme is complete already. It is copied as it stands, and its dot
    // segments are kept.
    if (r.scheme != nullptr) {
        UriClear(&r);
        return CopyText(ref);
    }

    UriParts b;
    // Parts that base does not supply, as with a null base, stay null, and UriCompose leaves them
    // out.
    UriParse(&b, base);

    // A shallow copy whose pointers belong to r, b or merged. It must not be cleared itself, or
    // the same blocks would be freed twice.
    UriParts target = r;
    target.scheme = b.scheme;
    char* merged = nullptr;
    bool ok = true;
    if (r.host == nullptr) {
        target.user = b.user;
        target.password = b.password;
        target.host = b.host;
        target.port = b.port;
        // An empty path means the base document. With base path /a and query x=1, the reference
        // ?y=2 gives /a?y=2, while an empty reference keeps x=1.
        if (r.path == nullptr || r.path[0] == '\0') {
            target.path = b.path;
            if (r.query == nullptr)
                target.query = b.query;
        } else if (r.path[0] != '/') {
            merged = UriMergePaths(b.path, r.path);
            target.path = merged;
            ok = merged != nullptr;
        }
    }

    char* result = nullptr;
    if (ok) {
        // The path is edited where it lies, in a block of r or b or in merged, so those are
        // released after the result has been composed.
        if (target.path != nullptr)
            UriRemoveDotSegments(target.path);
        result = UriCompose(&target);
    }
    free(merged);
    UriClear(&r);
    UriClear(&b);
    return result;
}

char* vlc_path2uri(const char* path, const char* scheme)
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (scheme == nullptr && strcmp(path, "-") == 0)
        return CopyText("fd://0");
    if (path[0] != '/') {
        errno = EINVAL;
        return nullptr;
    }
    StringBuffer sb;
    if (sb.Open() != 0)
        return nullptr;
    sb.Printf("%s://", scheme != nullptr ? scheme : "file");
    const char* p = path;
    // After each round p stands on the next slash or on the terminator. Two slashes in a row make
    // an empty segment, so both stay in the result.
    while (*p == '/') {
        ++p;
        const char* end = strchr(p, '/');
        size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        // UriEncodeBytes overwrites this with the encoded length, while p has to advance by the
        // original n.
        size_t encodedLength = n;
        UriText encoded(UriEncodeBytes(p, &encodedLength));
        if (encoded == nullptr) {
            sb.error = -1;
            break;
        }
        sb.PutChar('/');
        sb.Write(encoded.get(), encodedLength);
        p += n;
    }
    if (sb.Close() != 0)
        return nullptr;
    return sb.text;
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
