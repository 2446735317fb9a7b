/* Disc-image track tables from the project's own image header (isotrack.h). */
#include "isotrack.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int32_t readLe32(const unsigned char* p)
{
    uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                 ((uint32_t)p[3] << 24);
    return (int32_t)v;
}

/* Copies a NUL-padded field, always terminated. */
static void copyText(char* out, const unsigned char* in)
{
    memcpy(out, in, ISO_TEXT_SIZE);
    out[ISO_TEXT_SIZE - 1] = '\0';
}

int getISOTrackInfoExt(const char* path, iso_track_info** tracks, int* count, int* discType)
{
    if (tracks) *tracks = NULL;
    if (count) *count = 0;
    if (!path || !tracks || !count || !discType) return -1;

    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    unsigned char header[ISO_HEADER_SIZE];
    int result = -1;
    iso_track_info* table = NULL;
    if (fread(header, 1, sizeof header, f) != sizeof header ||
        memcmp(header, ISO_IMAGE_MAGIC, 8) != 0)
        goto done;
    int32_t type = readLe32(header + 8);
    int32_t n = readLe32(header + 12);
    if (n < 1 || n > ISO_MAX_TRACKS) {
        fprintf(stderr, "sacda: %s: bad track count %d\n", path, (int)n);
        goto done;
    }
    table = calloc((size_t)n, sizeof *table);
    if (!table) goto done;
    for (int32_t i = 0; i < n; ++i) {
        unsigned char rec[ISO_TRACK_RECORD_SIZE];
        if (fread(rec, 1, sizeof rec, f) != sizeof rec) {
            fprintf(stderr, "sacda: %s: track table cut short at track %d\n", path, (int)i + 1);
            goto done;
        }
        table[i].index = (int)i + 1;
        table[i].start = readLe32(rec);
        table[i].length = readLe32(rec + 4);
        if (table[i].start < 0 || table[i].length < 0) {
            fprintf(stderr, "sacda: %s: negative time in track %d\n", path, (int)i + 1);
            goto done;
        }
        copyText(table[i].title, rec + 8);
        copyText(table[i].album, rec + 8 + ISO_TEXT_SIZE);
        copyText(table[i].artist, rec + 8 + 2 * ISO_TEXT_SIZE);
    }
    *tracks = table;
    table = NULL;
    *count = (int)n;
    *discType = (int)type;
    result = (int)n;
done:
    free(table);
    fclose(f);
    return result;
}
