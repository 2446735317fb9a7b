// Replacing a file's content so that readers see either the old or the new
// content, never a half-written file.
#pragma once

#include <string>
#include <sys/types.h>

// Writes content to a new file beside path and renames it over path.
// mode is the new file's permission bits before the umask; a mode of 0600 or
// stricter is applied exactly (files holding secrets), whatever the umask.
// Returns 0 on success, -1 when the new file cannot be created, -2 when
// writing, flushing or renaming fails. On failure the old file is untouched
// and no temporary file is left; *error (when given) receives the reason.
int WriteFileAtomic(const std::string& path, const std::string& content, mode_t mode,
                    std::string* error = nullptr);
