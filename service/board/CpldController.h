// The board's CPLD on the serial line "/dev/ttyO2" (under BOARD_ROOT): told
// about the stream (rate, depth, DSD) and switched (mute, pause, optical and
// BNC outputs) with 8-byte frames, each answered by a 6-byte reply. Present
// for an output path without the FPGA library; the service does not create
// it. Calls come from one owner thread and block for at most two attempts
// of a frame and its reply.
#pragma once

#include <array>
#include <cstdint>

#include "Gpio.h"

constexpr const char* kCpldDevice = "/dev/ttyO2";
constexpr int kCpldBaud = 115200;
constexpr int kCpldFrameSize = 8;
constexpr int kCpldReplySize = 6;
// How long one attempt waits for the CPLD's reply, unless set otherwise.
constexpr int kCpldReplyTimeoutMs = 1000;

using CpldFrame = std::array<uint8_t, kCpldFrameSize>;

// The song-info byte for a rate (or DSD format code) and bit depth; bits is
// set to 32 for a DSD code.
uint8_t CpldSongInfo(int rateOrDsdCode, int& bits);

class CCpldController : public GPIOController {
public:
    CCpldController() = default;
    ~CCpldController() override;

    // 0; -1 when already open or the line cannot be opened or set up.
    int openDevice() override;
    // Closes the line; returns value.
    int closeDevice(int value) override;
    int setMute(int flag) override;
    bool isMuted() override { return muted_ != 0; }
    // Tells the CPLD the stored format, starts it and selects every output.
    int play() override;
    int pause() override;
    int resume() override;
    // Output selection: bit 0 pin 114, bit 1 pin 97 (driven high when set),
    // bit 2 the BNC output, bit 3 the optical output.
    int setDsdMode(int mask) override;
    int getDsdMode() override { return 0; }
    int setSampleRate(int rate) override;
    int getSampleRate() override { return sampleRate_; }
    int setBitsPerSample(int bits) override;
    int getBitsPerSample() override { return bitsPerSample_; }

    // Sends a frame and waits for its reply: 0 when the CPLD accepted it,
    // -1 after two failed attempts.
    virtual int sendCommand(const uint8_t* frame, int length);

    void setReplyTimeoutMs(int ms) { replyTimeoutMs_ = ms; }

private:
    int replyTimeoutMs_ = kCpldReplyTimeoutMs;
    int fd_ = 0;
    int sampleRate_ = 44100;
    int bitsPerSample_ = 16;
    int muted_ = 0;
};
