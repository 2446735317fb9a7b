/* getISOTrackInfoExt of the disc-image libraries ("libsacda.so"): the track
 * table of an SACD or DVD-Audio image. The stand-in in platform/sacda reads a
 * small header of the project's own at the start of the image file:
 *
 *   offset 0   8 bytes   magic "SNVDISC1"
 *   offset 8   int32 LE  disc type: 1 DVD-Audio, -1 data disc, otherwise the
 *                        SACD sample rate in Hz
 *   offset 12  int32 LE  track count (1 .. ISO_MAX_TRACKS)
 *   offset 16  per track: int32 LE start (seconds), int32 LE length (seconds),
 *              title[256], album[256], artist[256] (NUL-padded UTF-8)
 *
 * Any other file has no tracks. */
#ifndef ISOTRACK_H
#define ISOTRACK_H

#ifdef __cplusplus
extern "C" {
#endif

#define ISO_IMAGE_MAGIC "SNVDISC1"
#define ISO_MAX_TRACKS 255
#define ISO_TEXT_SIZE 256
#define ISO_HEADER_SIZE 16
#define ISO_TRACK_RECORD_SIZE (8 + 3 * ISO_TEXT_SIZE)

typedef struct iso_track_info {
    int index;                  /* 1-based track number */
    int start;                  /* seconds */
    int length;                 /* seconds */
    char title[ISO_TEXT_SIZE];  /* may be empty; the caller may write into it */
    char album[ISO_TEXT_SIZE];
    char artist[ISO_TEXT_SIZE];
} iso_track_info;

/* Reads the track table of the image at path: *tracks := an array allocated
 * with malloc (the caller frees it with free), *count := its length, and
 * *discType := 1 DVD-Audio, -1 data disc, else the SACD rate. Returns the
 * number of records (> 0), or -1 (nothing allocated, *tracks null) for a
 * file that is not such an image. */
int getISOTrackInfoExt(const char* path, iso_track_info** tracks, int* count, int* discType);

#ifdef __cplusplus
}
#endif

#endif
