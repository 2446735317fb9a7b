/* C interface of the FPGA output board's device library (stand-in). */
#ifndef KORVEL_H
#define KORVEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the output frequency: a PCM sample rate (32-bit stereo frames) or a
 * DSD bit rate per channel (2822400 ... 45158400, two channels of one bit).
 * Returns the size in bytes of one transfer for that frequency, 0 when the
 * board refuses it. */
int devSetFreq(int freq);
/* Opens the board with the given attenuation (0 loudest .. 255 silent). */
int devSdioInit(int attenuation);
int devSdioClose(void);
/* Ends a blocked write and discards what the board holds. */
int devQuitWrite(void);
/* Takes exactly one transfer of the size devSetFreq answered; blocks while
 * the board's buffer is full (writes are paced at the playing speed). */
int devWriteSdioData(const unsigned char* buffer);
int devPcmFadeOut(void);
int devDumpBuff(void);
int devSetPlay(int play);
int devSetVolume(int attenuation);
int devPausePlay(void);
int devResumePlay(void);
int devStopPlay(int mode);
/* 1 when everything written has been played out. */
int devIsBufferOut(void);
int devSetMute(int mute);
int devSetDACformat(int format);
int devSetChannel(int channel);

#ifdef __cplusplus
}
#endif

#endif
