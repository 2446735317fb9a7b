#include "board/CpldController.h"

#include "Common.h"
#include "board/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

void PauseMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

CpldFrame MakeFrame(uint8_t command, uint8_t value, uint8_t check4, uint8_t check5)
{
    return {'Z', 'E', 'L', 'K', command, value, check4, check5};
}

CpldFrame Complemented(uint8_t command, uint8_t value)
{
    return MakeFrame(command, value, static_cast<uint8_t>(~command), static_cast<uint8_t>(~value));
}

bool IsLsbFirstDsd(int code)
{
    return code == 66 || code == 130 || code == 258 || code == 514 || code == 1026;
}

bool IsDsdCode(int code)
{
    switch (code) {
    case 64: case 128: case 256: case 512: case 1024:
        return true;
    default:
        return IsLsbFirstDsd(code);
    }
}

uint8_t RateCode(int rate)
{
    switch (rate) {
    case 44100: case 64: case 66: return 0;
    case 88200: return 1;
    case 176400: return 2;
    case 352800: case 128: case 130: return 3;
    case 48000: return 4;
    case 96000: return 5;
    case 192000: return 6;
    case 384000: return 7;
    default: return 0;
    }
}

bool Is48kFamily(int rate)
{
    return rate == 48000 || rate == 96000 || rate == 192000 || rate == 384000;
}

// Writes all of data; false on an error other than an interruption.
bool WriteFully(int fd, const uint8_t* data, int length)
{
    int done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
}

// Reads exactly length bytes, waiting at most timeoutMs in all.
bool ReadFully(int fd, uint8_t* data, int length, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int done = 0;
    while (done < length) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t n = read(fd, data + done, length - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int>(n);
    }
    return true;
}

} // namespace

uint8_t CpldSongInfo(int rateOrDsdCode, int& bits)
{
    uint8_t info = RateCode(rateOrDsdCode);
    bool dsd = IsDsdCode(rateOrDsdCode);
    if (dsd)
        bits = 32;
    if (bits == 32)
        info |= 0x30;
    else if (bits == 24)
        info |= 0x10;
    if (rateOrDsdCode == 64 || rateOrDsdCode == 66 || rateOrDsdCode == 128 || rateOrDsdCode == 130)
        info |= 0x40;
    if (!(rateOrDsdCode == 66 || rateOrDsdCode == 130))
        info |= 0x80;
    return info;
}

CCpldController::~CCpldController()
{
    closeDevice(0);
}

int CCpldController::openDevice()
{
    if (fd_ > 0)
        return -1;
    std::string path = BoardPath(kCpldDevice);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        printf("open %s fails\r\n", kCpldDevice);
        return -1;
    }
    printf("open %s ok\r\n", kCpldDevice);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, (flags & ~O_NONBLOCK) | O_SYNC) < 0) {
        printf("fcntl failed!");
        ::close(fd);
        return -1;
    }
    // Frames are binary: the line must pass every byte unchanged.
    if (SerialSetup(fd, kCpldBaud, SerialFlow::None, 8, 'N', 1) != 0) {
        ::close(fd);
        return -1;
    }
    fd_ = fd;
    return 0;
}

int CCpldController::closeDevice(int value)
{
    if (fd_ >= 1)
        ::close(fd_);
    fd_ = 0;
    return value;
}

int CCpldController::sendCommand(const uint8_t* frame, int length)
{
    printf("write cpld command ...\r\n");
    if (fd_ < 1)
        return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            printf("retry write cpld ...\r\n");
            PauseMs(25);
        }
        tcflush(fd_, TCIFLUSH); // a late reply to an earlier attempt
        if (!WriteFully(fd_, frame, length))
            continue;
        PauseMs(10);
        printf("write cpld command ok\r\n");
        uint8_t reply[kCpldReplySize] = {};
        if (!ReadFully(fd_, reply, kCpldReplySize, replyTimeoutMs_))
            continue;
        PauseMs(10);
        printf("read cpld command ok\r\n");
        if (reply[5] == 0)
            return 0;
    }
    return -1;
}

int CCpldController::setMute(int flag)
{
    CpldFrame frame = flag ? MakeFrame(1, 0, 0xFE, 0) : MakeFrame(0, 0, 0xFF, 0);
    int result = sendCommand(frame.data(), kCpldFrameSize);
    if (result != 0)
        printf("set mute command to cpld fails\r\n");
    muted_ = flag;
    return result;
}

int CCpldController::play()
{
    int bits = bitsPerSample_;
    uint8_t info = CpldSongInfo(sampleRate_, bits);
    bitsPerSample_ = bits;
    if (sampleRate_ == 66 || sampleRate_ == 130)
        printf("dsd lsbf stream output\r\n");
    setFilter(Is48kFamily(sampleRate_) ? 2 : 1);
    GPIOController::play();
    PauseMs(10);
    int result = 0;
    if (sendCommand(Complemented(0, info).data(), kCpldFrameSize) != 0) {
        printf("write song info to cpld fails\r\n");
        result = -1;
    }
    if (sendCommand(Complemented(1, 0).data(), kCpldFrameSize) != 0) {
        printf("write play command to cpld fails\r\n");
        result = -1;
    }
    setDsdMode(15);
    return result;
}

int CCpldController::pause()
{
    if (sendCommand(Complemented(3, 1).data(), kCpldFrameSize) != 0) {
        printf("write pause command to cpld fails\r\n");
        return -1;
    }
    return 0;
}

int CCpldController::resume()
{
    if (sendCommand(Complemented(3, 0).data(), kCpldFrameSize) != 0) {
        printf("write resume command to cpld fails\r\n");
        return -1;
    }
    return 0;
}

int CCpldController::setDsdMode(int mask)
{
    if (mask & 1)
        GpioWriteValue(114, 1);
    if (mask & 2)
        GpioWriteValue(97, 1);
    int result = 0;
    bool optical = (mask & 8) != 0;
    printf(optical ? "open optical output \r\n" : "close optical output \r\n");
    if (sendCommand(Complemented(5, optical ? 1 : 0).data(), kCpldFrameSize) != 0) {
        printf("write optical output command to cpld fails\r\n");
        result = -1;
    }
    bool bnc = (mask & 4) != 0;
    printf(bnc ? "open bnc output \r\n" : "close bnc  output \r\n");
    if (sendCommand(Complemented(4, bnc ? 1 : 0).data(), kCpldFrameSize) != 0) {
        printf("write output command to cpld\r\n");
        result = -1;
    }
    return result;
}

int CCpldController::setSampleRate(int rate)
{
    sampleRate_ = rate;
    return 0;
}

int CCpldController::setBitsPerSample(int bits)
{
    bitsPerSample_ = bits;
    return 0;
}
