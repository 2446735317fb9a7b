#define _GNU_SOURCE
#include "korvel_wav.h"

#include <errno.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static void put32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
    p[2] = (unsigned char)((v >> 16) & 0xff);
    p[3] = (unsigned char)((v >> 24) & 0xff);
}

static void put16(unsigned char* p, uint16_t v)
{
    p[0] = (unsigned char)(v & 0xff);
    p[1] = (unsigned char)((v >> 8) & 0xff);
}

static void update_sizes(KorvelWav* wav)
{
    unsigned char b[4];
    long end = ftell(wav->file);
    put32(b, 36 + wav->dataBytes);
    fseek(wav->file, 4, SEEK_SET);
    fwrite(b, 1, 4, wav->file);
    put32(b, wav->dataBytes);
    fseek(wav->file, 40, SEEK_SET);
    fwrite(b, 1, 4, wav->file);
    fseek(wav->file, end, SEEK_SET);
    fflush(wav->file);
}

void korvel_wav_close(KorvelWav* wav)
{
    if (wav->file != NULL) {
        fclose(wav->file);
        wav->file = NULL;
    }
    wav->dataBytes = 0;
}

void korvel_wav_open(KorvelWav* wav, const char* dir, int rate)
{
    korvel_wav_close(wav);
    char path[4200];
    for (int i = 1; i < 1000; ++i) {
        snprintf(path, sizeof(path), "%s/play-%03d.wav", dir, i);
        struct stat st;
        if (stat(path, &st) != 0)
            break;
    }
    wav->file = fopen(path, "wb");
    if (wav->file == NULL)
        return;
    unsigned char h[44];
    memcpy(h, "RIFF", 4);
    put32(h + 4, 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); /* PCM */
    put16(h + 22, 2);
    put32(h + 24, (uint32_t)rate);
    put32(h + 28, (uint32_t)rate * 8u);
    put16(h + 32, 8);
    put16(h + 34, 32);
    memcpy(h + 36, "data", 4);
    put32(h + 40, 0);
    fwrite(h, 1, sizeof(h), wav->file);
    fflush(wav->file);
}

void korvel_wav_append(KorvelWav* wav, const unsigned char* data, int size, double gain)
{
    if (wav->file == NULL)
        return;
    unsigned char out[4096];
    int done = 0;
    while (done + 4 <= size) {
        int chunk = 0;
        while (chunk + 4 <= (int)sizeof(out) && done + 4 <= size) {
            const unsigned char* s = data + done;
            int32_t v = (int32_t)((uint32_t)s[0] | ((uint32_t)s[1] << 8) | ((uint32_t)s[2] << 16) |
                                  ((uint32_t)s[3] << 24));
            if (gain != 1.0)
                v = (int32_t)lrint((double)v * gain);
            put32(out + chunk, (uint32_t)v);
            chunk += 4;
            done += 4;
        }
        fwrite(out, 1, (size_t)chunk, wav->file);
        wav->dataBytes += (uint32_t)chunk;
    }
    update_sizes(wav);
}

void korvel_wav_cut(KorvelWav* wav, unsigned long long bytes)
{
    if (wav->file == NULL)
        return;
    uint32_t cut = bytes > wav->dataBytes ? wav->dataBytes : (uint32_t)bytes;
    wav->dataBytes -= cut;
    fflush(wav->file);
    if (ftruncate(fileno(wav->file), (off_t)(44 + wav->dataBytes)) != 0)
        fprintf(stderr, "korvel: cannot cut the WAV file: %s\n", strerror(errno));
    fseek(wav->file, 0, SEEK_END);
    update_sizes(wav);
}
