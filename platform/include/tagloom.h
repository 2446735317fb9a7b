/* The tag-reading library "libtagloom.so": the records and entry points the
 * front panel's media library uses. The records are named structs so that
 * caller and library agree on the layout on any machine. */
#ifndef TAGLOOM_H
#define TAGLOOM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Tags of one music file. Allocated by the caller (malloc), filled by
 * readtags; freetags releases the texts the library hung on it and leaves
 * the block itself to the caller's free. Texts are UTF-8. */
typedef struct tagloom_tags {
    char* fallback_title; /* the file name without its extension */
    char* title;          /* null when the file has none */
    char* album;          /* null when the file has none */
    char* artist;         /* null when the file has none */
    unsigned sample_rate; /* Hz; for DSD the DSD code (64.. MSB first, 66.. LSB first); 0 unknown */
    unsigned channels;    /* 0 when the file does not say */
    unsigned duration;    /* seconds */
    unsigned bits_per_sample; /* 0 when the file does not say */
} tagloom_tags;

/* Size of the scratch area the caller passes to readtags (not read back). */
#define TAGLOOM_SCRATCH_SIZE 108

/* One track of a CUE sheet. */
typedef struct zelk_audiotrack {
    char title[256];
    char artist[256];
    char album[256];
    int start;        /* milliseconds into the audio file */
    int length;       /* milliseconds; below 1 = to the end of the file */
    char file[2048];  /* audio file, relative to the sheet's folder */
} zelk_audiotrack;

/* A parsed CUE sheet; allocated by zelk_parse_cue_file, released by
 * free_zelk_audiodisc. */
typedef struct zelk_audiodisc {
    char title[256];
    char artist[256];
    char album[256];
    double duration;  /* seconds the indexed tracks span (0 when unknown) */
    int track_count;
    zelk_audiotrack* tracks;
} zelk_audiodisc;

/* Most tracks a sheet may hold; tracks past it are dropped with a message. */
#define ZELK_CUE_MAX_TRACKS 99

/* Prepares the decoder library once; 0. Safe to call again. */
int ffmpeg_initialzie(void);
/* Non-zero when path names a regular file with the extension of a music
 * format the player plays (case ignored). */
int is_audio(const char* path);
/* Reads the tags of path into tags. local_lang names the character set of
 * text that is not UTF-8 ("zh_CN.GBK" or "GBK"; null: ISO-8859-1); ext is the
 * file's extension without the dot or null. 0 = tags read, -1 = none. */
int readtags(const char* path, tagloom_tags* tags, void* scratch, const char* local_lang,
             const char* ext);
/* Releases what readtags hung on tags (not tags itself). */
void freetags(tagloom_tags* tags);
/* Non-zero when path names a CUE sheet (extension ".cue", case ignored, and
 * a regular file). */
int is_cuelist(const char* path);
/* Parses the CUE sheet at path into *disc: the number of tracks (> 0), or
 * -1 when the sheet cannot be read or holds no usable track (*disc null). */
int zelk_parse_cue_file(const char* path, zelk_audiodisc** disc);
/* Releases a disc record and its tracks; null is fine. */
void free_zelk_audiodisc(zelk_audiodisc* disc);

#ifdef __cplusplus
}
#endif

#endif
