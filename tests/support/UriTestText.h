// Text of the address helpers' results as the tests compare it: a quoted
// string, or "(absent)" for a null result.
#pragma once

#include <string>

#include "UrlUtils.h"

namespace uri_text {

inline std::string Str(const char* s) { return s ? std::string("\"") + s + "\"" : std::string("(absent)"); }
// Takes ownership of an allocated result and returns it as Str() shows it.
inline std::string Take(char* s)
{
    UriText owned(s);
    return Str(owned.get());
}
inline std::string Q(const char* s) { return Str(s); }

} // namespace uri_text
