/* The stand-in's WAV files: one 32-bit stereo PCM stretch each, for listening. */
#ifndef KORVEL_WAV_H
#define KORVEL_WAV_H

#include <stdint.h>
#include <stdio.h>

typedef struct {
    FILE* file;         /* NULL while none is open */
    uint32_t dataBytes; /* bytes of samples written */
} KorvelWav;

/* Opens the next free <dir>/play-NNN.wav for the rate (closing any open one). */
void korvel_wav_open(KorvelWav* wav, const char* dir, int rate);
void korvel_wav_close(KorvelWav* wav);
/* Appends 32-bit little-endian samples scaled by gain (1.0 unchanged). */
void korvel_wav_append(KorvelWav* wav, const unsigned char* data, int size, double gain);
/* Takes the last bytes of samples back out (what was discarded unplayed). */
void korvel_wav_cut(KorvelWav* wav, unsigned long long bytes);

#endif
