// Diagnostics of the player client: one short line each, through the Qt
// debug stream (safe from any thread).
#pragma once

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void PlayerLog(const char* format, ...);
