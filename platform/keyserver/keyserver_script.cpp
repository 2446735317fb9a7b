#include "keyserver_script.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "KeyMessageFrame.h"

namespace keyscript {

bool parseNumber(const std::string& s, long* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0')
        return false;
    *out = v;
    return true;
}

bool inRange(long v, long lo, long hi)
{
    return v >= lo && v <= hi;
}

bool parseLine(const std::string& raw, std::vector<Step>* steps, std::string* error)
{
    std::string line = raw.substr(0, raw.find('#'));
    std::istringstream in(line);
    std::string word;
    if (!(in >> word))
        return true;
    std::vector<long> args;
    std::string arg;
    while (in >> arg) {
        long v = 0;
        if (!parseNumber(arg, &v)) {
            *error = "not a number: " + arg;
            return false;
        }
        args.push_back(v);
    }
    auto need = [&](size_t lo, size_t hi) {
        if (args.size() < lo || args.size() > hi) {
            *error = word + ": wrong number of arguments";
            return false;
        }
        return true;
    };
    Step step;
    if (word == "key") {
        if (!need(1, 2) || !inRange(args[0], 0, 0xffffffffL) ||
            (args.size() == 2 && !inRange(args[1], 0, 0xffff))) {
            if (error->empty())
                *error = "key CODE [STATE]";
            return false;
        }
        const uint16_t state = args.size() == 2 ? static_cast<uint16_t>(args[1]) : 1;
        step.bytes = keymsg::encodeKey(static_cast<uint32_t>(args[0]), state);
        step.text = "key " + std::to_string(args[0]) + " state " + std::to_string(state);
        steps->push_back(step);
    } else if (word == "hold") {
        if (!need(2, 3) || !inRange(args[0], 0, 0xffffffffL) || !inRange(args[1], 1, 10000)) {
            if (error->empty())
                *error = "hold CODE COUNT [GAP_MS]";
            return false;
        }
        const long gap = args.size() == 3 ? args[2] : 100;
        for (long i = 0; i < args[1]; ++i) {
            if (i > 0) {
                Step pause;
                pause.kind = Step::Sleep;
                pause.ms = gap;
                steps->push_back(pause);
            }
            step.bytes = keymsg::encodeKey(static_cast<uint32_t>(args[0]), 1);
            step.text = "key " + std::to_string(args[0]) + " (held)";
            steps->push_back(step);
        }
    } else if (word == "volume") {
        if (!need(0, 0))
            return false;
        step.bytes = keymsg::encode(keymsg::kTypeVolume, {});
        step.text = "volume window";
        steps->push_back(step);
    } else if (word == "battery" || word == "help") {
        if (!need(1, 1) || !inRange(args[0], 0, 255)) {
            if (error->empty())
                *error = word + " VALUE (0..255)";
            return false;
        }
        const bool battery = word == "battery";
        step.bytes = keymsg::encode(battery ? keymsg::kTypeBattery : keymsg::kTypeHelp,
                                    {static_cast<uint8_t>(args[0])});
        step.text = word + " " + std::to_string(args[0]);
        steps->push_back(step);
    } else if (word == "send") {
        if (args.empty() || !inRange(args[0], 0, 0xffff)) {
            *error = "send TYPE [BYTE...]";
            return false;
        }
        std::vector<uint8_t> payload;
        for (size_t i = 1; i < args.size(); ++i) {
            if (!inRange(args[i], 0, 255)) {
                *error = "send: a payload byte is 0..255";
                return false;
            }
            payload.push_back(static_cast<uint8_t>(args[i]));
        }
        step.bytes = keymsg::encode(static_cast<uint16_t>(args[0]), payload);
        step.text = "type " + std::to_string(args[0]);
        steps->push_back(step);
    } else if (word == "raw") {
        for (long b : args) {
            if (!inRange(b, 0, 255)) {
                *error = "raw: a byte is 0..255";
                return false;
            }
            step.bytes.push_back(static_cast<uint8_t>(b));
        }
        step.text = "raw " + std::to_string(step.bytes.size()) + " bytes";
        steps->push_back(step);
    } else if (word == "sleep") {
        if (!need(1, 1) || !inRange(args[0], 0, 3600000)) {
            if (error->empty())
                *error = "sleep MS";
            return false;
        }
        step.kind = Step::Sleep;
        step.ms = args[0];
        steps->push_back(step);
    } else if (word == "expect") {
        if (!need(1, 2) || !inRange(args[0], 0, 0xffff)) {
            if (error->empty())
                *error = "expect TYPE [TIMEOUT_MS]";
            return false;
        }
        step.kind = Step::Expect;
        step.type = static_cast<int>(args[0]);
        step.ms = args.size() == 2 ? args[1] : 30000;
        steps->push_back(step);
    } else if (word == "quit") {
        step.kind = Step::Quit;
        steps->push_back(step);
    } else {
        *error = "unknown command: " + word;
        return false;
    }
    return true;
}

} // namespace keyscript
