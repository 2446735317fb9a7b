#include "airplay/Dmap.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "media/Metadata.h"

namespace {

constexpr size_t kHeaderSize = 8;

uint32_t readBigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool tagIs(const uint8_t* tag, const char* name)
{
    return strncasecmp(reinterpret_cast<const char*>(tag), name, 4) == 0;
}

}  // namespace

int ReadDmapTrack(const uint8_t* block, size_t length, CMetadata& metadata)
{
    if (block == nullptr)
        return 0;
    int set = 0;
    size_t pos = 0;
    while (pos < length) {
        if (length - pos < kHeaderSize) {
            fprintf(stderr, "airplay: DMAP item header cut off at byte %zu\r\n", pos);
            break;
        }
        const uint8_t* tag = block + pos;
        const size_t valueLength = readBigEndian32(block + pos + 4);
        pos += kHeaderSize;
        if (tagIs(tag, "mlit"))
            continue;  // a container: its items follow in turn
        if (valueLength > length - pos) {
            fprintf(stderr, "airplay: DMAP item %.4s runs past the block\r\n",
                    reinterpret_cast<const char*>(tag));
            break;
        }
        char text[kDmapMaxText + 1];
        memset(text, 0, sizeof(text));
        memcpy(text, block + pos, valueLength < kDmapMaxText ? valueLength : kDmapMaxText);
        pos += valueLength;
        if (tagIs(tag, "minm")) {
            fprintf(stderr, "title:%s\r\n", text);
            metadata.setTitle(text);
            ++set;
        } else if (tagIs(tag, "asar")) {
            fprintf(stderr, "artist:%s\r\n", text);
            metadata.setArtist(text);
            ++set;
        } else if (tagIs(tag, "asal")) {
            fprintf(stderr, "album:%s\r\n", text);
            metadata.setAlbum(text);
            ++set;
        }
    }
    return set;
}
