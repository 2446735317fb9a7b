#include "FpgaFeed.h"

namespace fpga_feed {

uint8_t PatternByte(uint64_t k)
{
    return static_cast<uint8_t>((k * 7 + (k >> 8) * 13 + 1) % 251 + 1);
}

std::string Pattern(uint64_t from, uint64_t count)
{
    std::string s(count, '\0');
    for (uint64_t i = 0; i < count; ++i)
        s[i] = static_cast<char>(PatternByte(from + i));
    return s;
}

std::string PlayedPattern(const KorvelRecord& record, uint64_t given)
{
    std::string played;
    uint64_t fed = 0;    // fed bytes accounted for
    uint64_t removed = 0; // bytes cut from the capture so far
    for (const KorvelCall& c : record.calls()) {
        long long discarded = c.num("discarded", 0);
        if ((c.name != "devQuitWrite" && c.name != "devStopPlay") || discarded <= 0)
            continue;
        uint64_t cutFrom = static_cast<uint64_t>(c.num("at")) + removed;
        played += Pattern(fed, cutFrom - fed);
        fed = cutFrom + static_cast<uint64_t>(discarded);
        removed += static_cast<uint64_t>(discarded);
    }
    if (given > fed)
        played += Pattern(fed, given - fed);
    return played;
}

} // namespace fpga_feed
