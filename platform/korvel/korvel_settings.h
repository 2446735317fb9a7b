/* The stand-in's settings, read from the environment when the board is opened. */
#ifndef KORVEL_SETTINGS_H
#define KORVEL_SETTINGS_H

#define KORVEL_MAX_REFUSED 64

typedef struct {
    char dir[4096];    /* the output folder, without a trailing "/" */
    double speed;      /* playing speed as a factor of real time; 0 unpaced */
    int wavEnabled;    /* write the WAV files */
    int keepCapture;   /* keep capture.bin */
    int refuseAll;     /* devSetFreq refuses every frequency */
    int refused[KORVEL_MAX_REFUSED];
    int refusedCount;
} KorvelSettings;

/* Fills the settings from KORVEL_OUTPUT_DIR (else $BOARD_ROOT/var/korvel),
 * KORVEL_SPEED, KORVEL_WAV, KORVEL_REFUSE_FREQ and KORVEL_CAPTURE. */
void korvel_settings_read(KorvelSettings* settings);
/* 1 when devSetFreq is to refuse the frequency. */
int korvel_settings_refuses(const KorvelSettings* settings, int freq);
/* Creates the folder and its parents (mode 0755); failures are left to the
 * opening of the files in it. */
void korvel_make_dirs(const char* path);

#endif
