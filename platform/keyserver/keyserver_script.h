// The key-server stand-in's script: one command a line (see README.md),
// parsed into the steps the server carries out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keyscript {

// One action of a script: bytes to send, a pause, a wait for a received
// message type, or the end.
struct Step {
    enum Kind { Send, Sleep, Expect, Quit } kind = Send;
    std::vector<uint8_t> bytes;
    int64_t ms = 0;
    int type = 0;
    std::string text; // what the log says
};

// A decimal, 0x hex or 0 octal number filling the whole text.
bool parseNumber(const std::string& s, long* out);
bool inRange(long v, long lo, long hi);
// Parses one script line into steps; false (with *error) on a bad line.
bool parseLine(const std::string& raw, std::vector<Step>* steps, std::string* error);

} // namespace keyscript
