// Addresses with credentials in them ("smb://domain;user:secret@host/...").
#pragma once

#include <string>

// The authority of an address: where it starts and how long it is (the
// text between "//" and the next "/", "?" or "#"). False without "://".
bool UrlAuthority(const std::string& url, size_t& start, size_t& length);

// The address with any "userinfo@" of its authority removed, for logs and
// for what the service tells its clients. Addresses without one come back
// unchanged.
std::string UrlWithoutCredentials(const std::string& url);
