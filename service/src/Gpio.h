// The board's GPIO pins through the Linux sysfs interface under
// "/sys/class/gpio" (resolved under BOARD_ROOT), and the audio board's pin
// controller.
#pragma once

// Plain pin functions: each opens, uses and closes one sysfs file per call.
// They return 0 on success and -1 on failure after printing a diagnostic line
// (GpioExport returns 0 when the kernel refuses the number, e.g. a pin that is
// already exported).
int GpioExport(int pin);
int GpioUnexport(int pin);
int GpioSetDirection(int pin, int output);
int GpioWriteValue(int pin, int value);
// The pin's value (its leading decimal number), or -1.
int GpioReadValue(int pin);

// The audio board's pin set, in the order set-up and release walk it.
constexpr int kBoardPinCount = 15;
extern const int BoardPins[kBoardPinCount];

// Maps the audio board's functions (clock selection, bit depth, filter, mute,
// play state, DSD mode) onto its pins. Nothing is cached: every getter reads
// the pins back from the kernel.
class GPIOController {
public:
    GPIOController() = default;
    virtual ~GPIOController() = default;

    virtual int openDevice() { return 0; }
    virtual int closeDevice(int value) { return value; }
    // Non-zero mutes (97 and 114 low), zero unmutes (both high).
    virtual int setMute(int flag);
    virtual bool isMuted();
    virtual int reserved1() { return 0; }
    virtual void reserved2() {}
    virtual int play();
    virtual int stop();
    virtual int getPlayState();
    virtual int pause();
    virtual int resume();
    virtual int getPauseState();
    virtual int setDsdMode(int flag);
    virtual int getDsdMode();
    // A PCM rate of the 44100 or 48000 family up to x8, or DSD64/DSD128 as
    // 64/128 (or 66/130 for least significant bit first). Other values change
    // nothing and give -1.
    virtual int setSampleRate(int rate);
    // The rate the pins select, 64 or 128 for DSD, 0 when they match no rate.
    virtual int getSampleRate();
    virtual int setBitsPerSample(int bits);
    virtual int getBitsPerSample();
    virtual int setFilter(int filter);
    virtual int getFilter();

    // Pin-set operations; no object needed.
    // Exports every board pin as an output, then drives pin 22 high.
    static void initBoardPins();
    // Unexports every board pin; errors are printed and ignored. Not
    // async-signal-safe: call it from a normal thread, not a signal handler.
    static void releaseBoardPins();
    static void setAllPinsLow();
    static void setAllPinsHigh();
    static void dumpPins();
    static int writePin(int pin, int value);
    static int readPin(int pin);
    static int readPin22();
    static int readPin62();
};

inline void initBoardPins() { GPIOController::initBoardPins(); }
inline void releaseBoardPins() { GPIOController::releaseBoardPins(); }
