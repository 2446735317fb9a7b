/*
 * Sets up the scratch folders a media-library test runs against, and serialises a disc image in
 * memory before writing it to disk in one go.
 */
#include "MediaLibFixture.h"

#include "MediaLibraryMgr.h"
#include "isotrack.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// boardEnv_ can take its path from board_ because board_ is declared, and so constructed, first.
MediaLibTest::MediaLibTest() : boardEnv_("BOARD_ROOT", board_.path())
{
    board_.mkdirs("root/zelk");
    board_.mkdirs("storage");
}

MediaLibTest::~MediaLibTest() { CMediaLibraryMgr::release(); }

namespace {
void putLe32(std::string* out, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    // Least significant byte first on any host: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void putText(std::string* out, const std::string& text)
{
    std::string field(ISO_TEXT_SIZE, '\0');
    // Copies at most ISO_TEXT_SIZE - 1 bytes, so longer text is cut and the field still ends in a
    // zero byte.
    std::memcpy(&field[0], text.data(), std::min(text.size(), size_t(ISO_TEXT_SIZE - 1)));
    *out += field;
}
}  // namespace

void writeIsoImage(const std::string& path, int discType, const std::vector<IsoTrack>& tracks)
{
    std::string bytes = ISO_IMAGE_MAGIC;
    putLe32(&bytes, discType);
    putLe32(&bytes, static_cast<int32_t>(tracks.size()));
    for (const IsoTrack& t : tracks) {
        putLe32(&bytes, t.start);
        putLe32(&bytes, t.length);
        putText(&bytes, t.title);
        putText(&bytes, t.album);
        putText(&bytes, t.artist);
    }
    bytes += std::string(4096, '\0');  // the image's audio area
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
