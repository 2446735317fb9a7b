// Text that names a resource: RFC 3986 percent-encoding, URI split, compose
// and reference resolution, file path to URI, form encoding for HTTP bodies,
// URL-kind tests and query-value lookup. The millisecond clock GetTickMs comes
// with Common.h.
//
// No function keeps state; all are safe from any thread. Every function that
// returns text returns a new string from malloc that the caller releases with
// free(), or null on failure; functions that work in place say so.
#pragma once

#include "Common.h"
#include "StringBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// Owns a malloc'ed text: UriText t(UriResolve(a, b));
struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
using UriText = std::unique_ptr<char, FreeDeleter>;

// ---- percent-encoding and validation ----

// Letters, digits and "-._~" (also true for the value 0).
bool UriIsUnreserved(unsigned char c);
// Every byte that is not unreserved becomes "%XX" (upper-case hex).
// *length is the input length on entry and the encoded length on return.
// The result is also zero-terminated.
char* UriEncodeBytes(const void* bytes, size_t* length);
char* UriEncode(const char* text);
// Decodes "%XX" escapes in place and returns text; null (errno EINVAL, text
// unchanged) when a "%" is not followed by two hex digits or text is null.
char* UriDecode(char* text);
// True when every byte is unreserved, a sub-delimiter, one of extras, or starts
// a valid "%XX" escape.
bool UriValidateComponent(const char* text, const char* extras);
// Escapes every byte that is neither unreserved, a sub-delimiter nor one of
// extras. "%" is kept unless some "%" does not start a valid escape, in which
// case every "%" becomes "%25".
char* UriFixupComponent(const char* text, const char* extras);
// A copy when text is a valid URI, else the fixed-up form.
char* UriFixup(const char* text);
// Bytes of 128 and above become "%XX".
char* IriToUri(const char* text);
// A copy of an ASCII host; null with errno ENOSYS for any other.
char* HostToAscii(const char* host);
bool UriHasPercent(const char* text);

// ---- split, compose, resolve ----

struct UriParts {
    char* scheme;
    char* user;
    char* password;
    char* host;         // owned
    uint32_t port;      // 0 when none is given
    char* path;
    char* query;
    char* buffer;       // owned; scheme, user, password, path, query point into it
    char* pathBuffer;   // owned; repaired path made by UriParseFixup
};

// Fills parts (the fragment is dropped); 0, or -1 with errno set. Call
// UriClear afterwards whatever the result.
int UriSplit(UriParts* parts, const char* text);
// UriSplit, then a path that is not valid is dropped: -1, errno EINVAL.
int UriParse(UriParts* parts, const char* text);
// UriSplit, then a path that is not valid is escaped into pathBuffer.
int UriParseFixup(UriParts* parts, const char* text);
void UriClear(UriParts* parts);
char* UriCompose(const UriParts* parts);
char* UriMergePaths(const char* basePath, const char* refPath);
// RFC 3986 section 5.2.4, in place; returns path.
char* UriRemoveDotSegments(char* path);
// RFC 3986 section 5.2.2 (fragments are dropped).
char* UriResolve(const char* base, const char* ref);
// URI of an absolute file path: "file:///music/a%20b.flac". "-" without a
// scheme gives "fd://0"; a relative path gives null.
char* vlc_path2uri(const char* path, const char* scheme);

// ---- form encoding (HTTP bodies) ----

// A space becomes "+", letters, digits and "-._" stay, every other byte
// (zero bytes too) becomes "%XX". *outLength, when given, gets the length.
char* UrlEncodeForm(const void* bytes, size_t length, size_t* outLength);
// In place over length bytes: "+" to space, "%XX" to its byte. Writes a zero
// byte after the result, so buffer must hold length + 1 bytes. Returns the
// new length.
size_t UrlDecodeForm(char* buffer, size_t length);

// ---- tests ----

// http, https, ftp, smb, rtsp or mms, any letter case.
bool IsNetworkUrl(const char* text);
// "http://" in any case (not https).
bool IsHttpUrl(const char* text);
// The audio-CD drive: "/dev/sr" in any case.
bool IsAudioCdPath(const char* text);
bool StartsWithNoCase(const char* text, const char* prefix);
bool EndsWithNoCase(const char* text, const char* suffix);
// Lowers every byte in place; returns text.
char* StrToLower(char* text);

// Looks up key in the query of url: the key is matched as a plain substring
// from the "?" on (so "ex" also finds "index=") and must be followed by "=".
// Copies at most max bytes of the value and always a terminator after them:
// value must hold max + 1 bytes. Returns 0, or -1 (value then holds "") when
// there is no "?" within the first 4096 bytes or the key does not match.
int GetUrlQueryValue(const char* url, const char* key, char* value, size_t max);
