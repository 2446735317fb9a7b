/*
 * Stand-in for the FPGA output board's device library.
 *
 * The board plays one stream at a time: PCM as 32-bit little-endian stereo
 * frames at a sample rate, or raw DSD (two channels, interleaved bytes) at a
 * bit rate per channel. devSetFreq answers the size of one transfer (about
 * 20 ms of audio); devWriteSdioData takes one transfer and blocks while the
 * board's buffer (four transfers) is full, so writes go at the playing speed.
 *
 * Everything is recorded under the output folder:
 *   korvel.log    one line per call: seconds since the board was opened, the
 *                 call, its arguments as key=value, "->" and the result;
 *                 "at=" is the capture offset at the time of the call. A
 *                 write the real board would not take as sound carries
 *                 "fault=": "not-playing" (no devSetPlay/devResumePlay in
 *                 force) or "after-quit" (devQuitWrite discarded the buffer
 *                 and no devSetPlay, devResumePlay or devSetFreq followed)
 *   capture.bin   what the board played: every byte handed to
 *                 devWriteSdioData, in order, less what devQuitWrite
 *                 discarded unplayed (cut from the end) and less writes
 *                 after a quit
 *   cpu.txt       CPU seconds the library itself spent inside devWriteSdioData
 *                 (its recording work, not the caller's), rewritten about
 *                 once a second, so that a caller's CPU figure can leave
 *                 the stand-in's share out
 *   play-NNN.wav  with KORVEL_WAV=1, each PCM stretch (from one devSetFreq to
 *                 the next) as a WAV file, with volume and mute applied
 * The files are appended to, so several openings of the board in one run
 * keep one record.
 *
 * Settings (environment, read when the board is opened):
 *   KORVEL_OUTPUT_DIR   the output folder (default $BOARD_ROOT/var/korvel)
 *   KORVEL_SPEED        playing speed as a factor of real time; 0 = unpaced
 *   KORVEL_WAV          1 = write the WAV files
 *   KORVEL_REFUSE_FREQ  comma-separated frequencies that devSetFreq refuses,
 *                       or "all"
 *   KORVEL_CAPTURE      0 = keep no capture file (long listening sessions);
 *                       the log still counts the offsets
 */
#define _GNU_SOURCE
#include "korvel.h"
#include "korvel_settings.h"
#include "korvel_wav.h"

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define KORVEL_EXPORT __attribute__((visibility("default")))
/* At 44100 Hz PCM a transfer is 7056 bytes, so four of them are 28224 bytes or 80 ms of sound. */
#define FIFO_TRANSFERS 4

/* devSetFreq takes PCM and DSD rates through the same argument, and this list tells them apart.
   The values all lie above 768000, the highest PCM rate accepted, so no number can mean both. */
static const int kDsdBitRates[] = {2822400, 5644800, 11289600, 22579200, 45158400};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
/* Has no static initializer because it needs the monotonic clock, which init_cond sets. It stays
   outside S, as configure clears S. */
static pthread_cond_t g_cond;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;

static struct {
    int configured;
    FILE* log;
    FILE* capture;
    /* Starts at the length of an existing capture file and counts on even when no file is kept, so
       the log offsets stay meaningful. */
    unsigned long long captureOffset;
    double t0;

    KorvelSettings cfg;

    int freq;
    /* Zero until a frequency has been accepted and again after a refusal; devWriteSdioData then
       returns -1. */
    int transfer;
    int dsd;
    double bytesPerSecond;

    int playing;
    /* Lets blocked writers go. While it is set, writes are recorded but neither wait nor fill the
       buffer; devSetFreq, devSetPlay and devResumePlay clear it. */
    int quit;
    double queued;     /* bytes in the board's buffer */
    double lastUpdate; /* when queued was last brought up to date */

    int attenuation;
    int muted;

    KorvelWav wav;

    double cpuSeconds;  /* spent inside devWriteSdioData */
    double cpuWritten;  /* when cpu.txt was last rewritten (monotonic s) */
} S;

static double now_seconds(void);

static double thread_cpu_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Adds the CPU a call used and rewrites cpu.txt about once a second. */
static void account_cpu(double startCpu)
{
    S.cpuSeconds += thread_cpu_seconds() - startCpu;
    double t = now_seconds();
    if (S.cfg.dir[0] == '\0' || t - S.cpuWritten < 1.0)
        return;
    S.cpuWritten = t;
    char path[4200], tmp[4210];
    snprintf(path, sizeof(path), "%s/cpu.txt", S.cfg.dir);
    snprintf(tmp, sizeof(tmp), "%s.tmp", path);
    FILE* f = fopen(tmp, "w");
    if (f == NULL)
        return;
    fprintf(f, "%.6f\n", S.cpuSeconds);
    fclose(f);
    rename(tmp, path);
}

static void init_cond(void)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    /* The deadline in devWriteSdioData is computed from the same clock. With the default real-time
       clock the two would not match and the waits would be wrong. */
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_cond, &attr);
    pthread_condattr_destroy(&attr);
}

static double now_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void log_line(const char* name, long result, const char* fmt, ...)
{
    if (S.log == NULL)
        return;
    char args[512];
    args[0] = '\0';
    if (fmt != NULL) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(args, sizeof(args), fmt, ap);
        va_end(ap);
    }
    fprintf(S.log, "%.3f %s%s%s -> %ld\n", now_seconds() - S.t0, name, args[0] ? " " : "", args,
            result);
    /* Flushing each line lets others follow the log while it grows and keeps the lines if the
       process is killed. */
    fflush(S.log);
}

/* The WAV file of the current PCM stretch, with volume and mute applied. */
static void wav_open(int rate)
{
    korvel_wav_close(&S.wav);
    if (S.cfg.wavEnabled && S.cfg.dir[0] != '\0')
        korvel_wav_open(&S.wav, S.cfg.dir, rate);
}

static void wav_append(const unsigned char* data, int size)
{
    if (S.dsd)
        return;
    korvel_wav_append(&S.wav, data, size, S.muted ? 0.0 : pow(10.0, -0.5 * S.attenuation / 20.0));
}

static void close_files(void)
{
    korvel_wav_close(&S.wav);
    if (S.capture != NULL) {
        fclose(S.capture);
        S.capture = NULL;
    }
    if (S.log != NULL) {
        fclose(S.log);
        S.log = NULL;
    }
}

/* Reads the settings and opens the record files. Called with g_lock held. */
static void configure(void)
{
    pthread_once(&g_once, init_cond);
    close_files();
    memset(&S, 0, sizeof(S));
    S.t0 = now_seconds();
    S.attenuation = 0;
    korvel_settings_read(&S.cfg);

    korvel_make_dirs(S.cfg.dir);
    char path[4200];
    snprintf(path, sizeof(path), "%s/korvel.log", S.cfg.dir);
    S.log = fopen(path, "a");
    snprintf(path, sizeof(path), "%s/capture.bin", S.cfg.dir);
    S.capture = S.cfg.keepCapture ? fopen(path, "ab") : NULL;
    if (S.capture != NULL) {
        fseek(S.capture, 0, SEEK_END);
        long pos = ftell(S.capture);
        S.captureOffset = pos > 0 ? (unsigned long long)pos : 0;
    }
    if (S.log == NULL || (S.cfg.keepCapture && S.capture == NULL))
        fprintf(stderr, "korvel: cannot write records under %s: %s\n", S.cfg.dir, strerror(errno));
    S.configured = 1;
    S.lastUpdate = now_seconds();
}

static void ensure_configured(void)
{
    if (!S.configured)
        configure();
}

/* Brings the board's buffer up to date with the time played. */
static void drain(void)
{
    double t = now_seconds();
    if (S.playing && S.cfg.speed > 0.0 && S.bytesPerSecond > 0.0) {
        S.queued -= (t - S.lastUpdate) * S.bytesPerSecond * S.cfg.speed;
        if (S.queued < 0.0)
            S.queued = 0.0;
    }
    S.lastUpdate = t;
}

static void wake_writers(void)
{
    pthread_cond_broadcast(&g_cond);
}

static int is_dsd_rate(int freq)
{
    for (size_t i = 0; i < sizeof(kDsdBitRates) / sizeof(kDsdBitRates[0]); ++i)
        if (kDsdBitRates[i] == freq)
            return 1;
    return 0;
}

KORVEL_EXPORT int devSdioInit(int attenuation)
{
    pthread_mutex_lock(&g_lock);
    configure();
    S.attenuation = attenuation;
    log_line("devSdioInit", 0, "attenuation=%d speed=%g wav=%d", attenuation, S.cfg.speed,
             S.cfg.wavEnabled);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devSdioClose(void)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    S.quit = 1;
    S.playing = 0;
    S.queued = 0;
    wake_writers();
    /* Logged before close_files, after which there is no log to write to. */
    log_line("devSdioClose", 0, "at=%llu", S.captureOffset);
    close_files();
    S.configured = 0;
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devSetFreq(int freq)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    int dsd = is_dsd_rate(freq);
    int accepted =
        (dsd || (freq >= 8000 && freq <= 768000)) && !korvel_settings_refuses(&S.cfg, freq);
    S.playing = 0;
    S.quit = 0;
    S.queued = 0;
    if (!accepted) {
        S.freq = 0;
        S.transfer = 0;
        S.bytesPerSecond = 0;
        korvel_wav_close(&S.wav);
    } else {
        S.freq = freq;
        S.dsd = dsd;
        S.bytesPerSecond = dsd ? freq / 4.0 : freq * 8.0;
        int size = ((int)(S.bytesPerSecond / 50.0)) & ~7;
        S.transfer = size < 512 ? 512 : size;
        if (dsd)
            korvel_wav_close(&S.wav);
        else
            wav_open(freq);
    }
    wake_writers();
    log_line("devSetFreq", S.transfer, "freq=%d format=%s at=%llu", freq,
             !accepted ? "refused" : (dsd ? "dsd" : "pcm"), S.captureOffset);
    int result = S.transfer;
    pthread_mutex_unlock(&g_lock);
    return result;
}

KORVEL_EXPORT int devWriteSdioData(const unsigned char* buffer)
{
    double startCpu = thread_cpu_seconds();
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    int size = S.transfer;
    if (size <= 0 || buffer == NULL) {
        log_line("devWriteSdioData", -1, "size=%d at=%llu", size, S.captureOffset);
        pthread_mutex_unlock(&g_lock);
        return -1;
    }
    unsigned long long offset = S.captureOffset;
    /* The board drops what comes after a quit until it is told to play;
     * data written while it is not playing is a fault of the caller. */
    const char* fault = S.quit ? "after-quit" : (!S.playing ? "not-playing" : NULL);
    if (!S.quit) {
        if (S.capture != NULL) {
            fwrite(buffer, 1, (size_t)size, S.capture);
            fflush(S.capture);
        }
        S.captureOffset += (unsigned long long)size;
        wav_append(buffer, size);
    }
    if (fault != NULL)
        log_line("devWriteSdioData", size, "size=%d offset=%llu playing=%d fault=%s", size, offset,
                 S.playing, fault);
    else
        log_line("devWriteSdioData", size, "size=%d offset=%llu playing=%d", size, offset, S.playing);

    if (S.cfg.speed > 0.0 && !S.quit) {
        double capacity = (double)size * FIFO_TRANSFERS;
        drain();
        while (!S.quit && S.queued + size > capacity) {
            double wait = 0.05;
            if (S.playing && S.bytesPerSecond > 0.0) {
                wait = (S.queued + size - capacity) / (S.bytesPerSecond * S.cfg.speed);
                if (wait > 0.05)
                    wait = 0.05;
                if (wait < 0.0005)
                    wait = 0.0005;
            }
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            long long ns = ts.tv_nsec + (long long)(wait * 1e9);
            ts.tv_sec += (time_t)(ns / 1000000000LL);
            ts.tv_nsec = (long)(ns % 1000000000LL);
            pthread_cond_timedwait(&g_cond, &g_lock, &ts);
            drain();
        }
        if (!S.quit)
            S.queued += size;
    }
    account_cpu(startCpu);
    pthread_mutex_unlock(&g_lock);
    return size;
}

/* Takes the last bytes (unplayed, discarded by a quit) back out of the
 * capture and the WAV file. */
static void unrecord_tail(unsigned long long bytes)
{
    if (bytes > S.captureOffset)
        bytes = S.captureOffset;
    S.captureOffset -= bytes;
    if (S.capture != NULL) {
        fflush(S.capture);
        if (ftruncate(fileno(S.capture), (off_t)S.captureOffset) != 0)
            fprintf(stderr, "korvel: cannot cut the capture: %s\n", strerror(errno));
        fseek(S.capture, 0, SEEK_END);
    }
    if (!S.dsd)
        korvel_wav_cut(&S.wav, bytes);
}

KORVEL_EXPORT int devQuitWrite(void)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    drain();
    /* Whole frames: 32-bit stereo for PCM, one byte per channel for DSD. */
    long frame = S.dsd ? 2 : 8;
    long discarded = S.quit ? 0 : ((long)S.queued / frame) * frame;
    unrecord_tail((unsigned long long)discarded);
    S.quit = 1;
    S.queued = 0;
    wake_writers();
    log_line("devQuitWrite", 0, "discarded=%ld at=%llu", discarded, S.captureOffset);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devSetPlay(int play)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    /* The time up to now has to be settled under the old state. If playing were set first, a pause
       of 5 s would be taken off the buffer as 5 s of sound. */
    drain();
    S.playing = play != 0;
    S.quit = 0;
    wake_writers();
    log_line("devSetPlay", 0, "play=%d at=%llu", play, S.captureOffset);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devPausePlay(void)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    drain();
    /* The queued bytes stay, so devResumePlay goes on where playing halted. A writer that finds
       the buffer full keeps waiting meanwhile. */
    S.playing = 0;
    wake_writers();
    log_line("devPausePlay", 0, "at=%llu", S.captureOffset);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devResumePlay(void)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    drain();
    S.playing = 1;
    S.quit = 0;
    wake_writers();
    log_line("devResumePlay", 0, "at=%llu", S.captureOffset);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devStopPlay(int mode)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    /* Stopping drops what the board still held, unplayed. */
    drain();
    long discarded = 0;
    if (!S.quit) {
        long frame = S.dsd ? 2 : 8;
        discarded = ((long)S.queued / frame) * frame;
        unrecord_tail((unsigned long long)discarded);
    }
    S.playing = 0;
    S.queued = 0;
    wake_writers();
    log_line("devStopPlay", 0, "mode=%d discarded=%ld at=%llu", mode, discarded, S.captureOffset);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devSetVolume(int attenuation)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    /* Kept within 0 to 255, the latter being -127.5 dB in the WAV files. The log shows the value
       after clamping. */
    if (attenuation < 0)
        attenuation = 0;
    if (attenuation > 255)
        attenuation = 255;
    S.attenuation = attenuation;
    log_line("devSetVolume", 0, "attenuation=%d", attenuation);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devSetMute(int mute)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    S.muted = mute != 0;
    log_line("devSetMute", 0, "mute=%d", mute);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devIsBufferOut(void)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    drain();
    /* Also 1 before anything has been written, and at speed 0, where writes never add to the
       queue. While paused with data queued it stays 0. */
    int out = S.queued <= 0.0;
    log_line("devIsBufferOut", out, NULL);
    pthread_mutex_unlock(&g_lock);
    return out;
}

/* Serves the calls that are only recorded: they leave the buffer and the playing state as they
   are. A null key logs the name without an argument. */
static int simple_call(const char* name, const char* key, int value)
{
    pthread_mutex_lock(&g_lock);
    ensure_configured();
    if (key != NULL)
        log_line(name, 0, "%s=%d", key, value);
    else
        log_line(name, 0, NULL);
    pthread_mutex_unlock(&g_lock);
    return 0;
}

KORVEL_EXPORT int devPcmFadeOut(void)
{
    return simple_call("devPcmFadeOut", NULL, 0);
}

KORVEL_EXPORT int devDumpBuff(void)
{
    return simple_call("devDumpBuff", NULL, 0);
}

KORVEL_EXPORT int devSetDACformat(int format)
{
    /* Changes nothing in how data is treated; whether a stream counts as DSD or PCM follows from
       the rate given to devSetFreq. */
    return simple_call("devSetDACformat", "format", format);
}

KORVEL_EXPORT int devSetChannel(int channel)
{
    return simple_call("devSetChannel", "channel", channel);
}

/* Closes the record files when the library is unloaded. */
__attribute__((destructor)) static void korvel_unload(void)
{
    pthread_mutex_lock(&g_lock);
    /* Done under the lock because a call in another thread may still be writing to these files. */
    close_files();
    S.configured = 0;
    pthread_mutex_unlock(&g_lock);
}
