// Text helpers shared by the HTTP client's sources (not part of its interface).
#pragma once

#include <cstddef>
#include <string>

namespace http_text {

// True when a and b hold the same letters, case aside.
bool EqualsNoCase(const std::string& a, const char* b);
// At most the first max bytes of s.
std::string Truncated(const std::string& s, size_t max);

} // namespace http_text
