// Diagnostics of the network clients: printf-style records in the launch
// log with level 3.
#pragma once

#include <string>

// Secret query values are masked (MaskSecrets) in every record.
void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for lines on standard output.
void NetPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the values of query parameters that carry secrets (account
// code, signature, key) with "***", so a printed or logged address shows
// which parameters were sent but not their values.
std::string MaskSecrets(const std::string& text);
