#include "UrlUtils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "UrlChars.h"

// URI references: splitting into parts, composing them again, resolving a
// reference against a base, and file paths as URIs.

using namespace urlchars;

namespace {

bool IsSchemeChar(unsigned char c)
{
    return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}

char* CopyBytes(const char* text, size_t n)
{
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy != nullptr) {
        memcpy(copy, text, n);
        copy[n] = '\0';
    }
    return copy;
}

} // namespace

int UriSplit(UriParts* parts, const char* text)
{
    if (parts == nullptr) {
        errno = EINVAL;
        return -1;
    }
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
    while (IsSchemeChar(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == ':' && p != buf) {
        *p = '\0';
        parts->scheme = buf;
        cur = p + 1;
    }

    if (char* hash = strchr(cur, '#'))
        *hash = '\0';
    if (char* question = strchr(cur, '?')) {
        *question = '\0';
        parts->query = question + 1;
    }

    if (strncmp(cur, "//", 2) != 0) {
        parts->path = cur;
        return 0;
    }

    int result = 0;
    char* authority = cur + 2;
    char* slash = strchr(authority, '/');
    if (slash != nullptr) {
        *slash = '\0';
        parts->path = slash;
    }

    char* hostPart = authority;
    if (char* at = strrchr(authority, '@')) {
        *at = '\0';
        hostPart = at + 1;
        parts->user = authority;
        if (char* colon = strchr(authority, ':')) {
            *colon = '\0';
            parts->password = colon + 1;
        }
        if (UriDecode(parts->user) == nullptr ||
            (parts->password != nullptr && UriDecode(parts->password) == nullptr)) {
            parts->user = nullptr;
            parts->password = nullptr;
            errno = EINVAL;
            result = -1;
        }
    }

    char* portText = nullptr;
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

    if (portText != nullptr && *portText != '\0') {
        char* end = nullptr;
        errno = 0;
        unsigned long port = IsAsciiDigit(static_cast<unsigned char>(*portText)) ? strtoul(portText, &end, 10) : 0;
        bool overflow = errno == ERANGE || port > UINT32_MAX;
        parts->port = overflow ? 0 : static_cast<uint32_t>(port);
        if (end == nullptr || *end != '\0' || overflow || port > 65535) {
            errno = EINVAL;
            result = -1;
        }
    }

    if (parts->path != nullptr)
        *parts->path = '/';
    return result;
}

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

void UriClear(UriParts* parts)
{
    if (parts == nullptr)
        return;
    free(parts->host);
    free(parts->buffer);
    free(parts->pathBuffer);
    memset(parts, 0, sizeof(*parts));
}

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

char* UriRemoveDotSegments(char* path)
{
    if (path == nullptr)
        return nullptr;
    char* in = path;
    char* out = path; // the output never overtakes the input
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
    if (r.scheme != nullptr) {
        UriClear(&r);
        return CopyText(ref);
    }

    UriParts b;
    UriParse(&b, base);

    UriParts target = r;
    target.scheme = b.scheme;
    char* merged = nullptr;
    bool ok = true;
    if (r.host == nullptr) {
        target.user = b.user;
        target.password = b.password;
        target.host = b.host;
        target.port = b.port;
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
    while (*p == '/') {
        ++p;
        const char* end = strchr(p, '/');
        size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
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
