/*
 * Controls the board's pins through the Linux sysfs GPIO files, opening and closing a file for
 * each access, so the pin levels themselves are the only state. The Gpio functions handle one pin,
 * and the GPIOController methods map settings such as sample rate, bit depth, filter and mute onto
 * groups of pins and read them back. A pin's direction and value files exist only once it is
 * exported, so initBoardPins has to come before the other calls unless the pins are already
 * exported.
 */
#include "Gpio.h"

#include "Common.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

const int BoardPins[kBoardPinCount] = {20, 104, 103, 58, 2, 3, 50, 52, 6, 7, 97, 114, 115, 62, 22};

namespace {

std::string GpioPath(const std::string& tail)
{
    return BoardPath("/sys/class/gpio/" + tail);
}

std::string PinPath(int pin, const char* attribute)
{
    return GpioPath("gpio" + std::to_string(pin) + "/" + attribute);
}

// Opens an existing sysfs attribute for writing (never creates one).
int OpenForWrite(const std::string& path)
{
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A short write counts as a failure and is not continued, because a sysfs attribute takes its
// whole value in one write.
bool WriteAll(int fd, const char* data, size_t length)
{
    ssize_t n;
    do {
        n = write(fd, data, length);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(length);
}

// Writes the pin number to the export or unexport file.
// 0 written, -1 cannot open, -2 write failed.
int WritePinNumber(const char* file, int pin)
{
    int fd = OpenForWrite(GpioPath(file));
    if (fd < 0)
        return -1;
    std::string text = std::to_string(pin);
    bool ok = WriteAll(fd, text.data(), text.size());
    close(fd);
    return ok ? 0 : -2;
}

// A failed read is passed on as -1, so callers see 0, 1 or an error.
int ReadAndPrint(int pin)
{
    int value = GpioReadValue(pin);
    printf("pin=%d ,%d\r\n", pin, value);
    return value;
}

// Goes on after a failed pin, so -1 means that at least one write failed while the others may have
// taken effect.
int WritePins(const int* pins, size_t count, int value)
{
    int result = 0;
    for (size_t i = 0; i < count; ++i)
        if (GpioWriteValue(pins[i], value) != 0)
            result = -1;
    return result;
}

} // namespace

// The kernel refuses to export a pin that is already exported, so a failed write is only printed
// and still returns 0. GpioUnexport returns -1 in that case.
int GpioExport(int pin)
{
    int r = WritePinNumber("export", pin);
    if (r == -1) {
        printf("Failed to open export for writing!\r\n");
        return -1;
    }
    if (r == -2)
        printf("Failed to export gpio,gpio:%d\r\n", pin);
    return 0;
}

int GpioUnexport(int pin)
{
    int r = WritePinNumber("unexport", pin);
    if (r == -1) {
        printf("Failed to open unexport for writing!\r\n");
        return -1;
    }
    if (r == -2) {
        printf("Failed to unexport gpio,gpio:%d\r\n", pin);
        return -1;
    }
    return 0;
}

int GpioSetDirection(int pin, int output)
{
    int fd = OpenForWrite(PinPath(pin, "direction"));
    if (fd < 0) {
        printf("Failed to open gpio direction for writing!\r\n");
        return -1;
    }
    bool ok = output != 0 ? WriteAll(fd, "out", 3) : WriteAll(fd, "in", 2);
    close(fd);
    if (!ok) {
        printf("Failed to set direction!\r\n");
        return -1;
    }
    return 0;
}

int GpioWriteValue(int pin, int value)
{
    int fd = OpenForWrite(PinPath(pin, "value"));
    if (fd < 0) {
        printf("Failed to open gpio value for writing!\r\n");
        return -1;
    }
    bool ok = WriteAll(fd, value != 0 ? "1" : "0", 1);
    close(fd);
    if (!ok) {
        printf("Failed to write value!\r\n");
        return -1;
    }
    return 0;
}

int GpioReadValue(int pin)
{
    const std::string path = PinPath(pin, "value");
    int fd;
    do {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        printf("Failed to open gpio value for reading!\r\n");
        return -1;
    }
    // Reading at most 3 of the 4 zeroed bytes keeps the buffer terminated.
    char buf[4] = {0};
    ssize_t n;
    do {
        n = read(fd, buf, 3);
    } while (n < 0 && errno == EINTR);
    close(fd);
    // A value file always starts with a digit; anything else is a failed read
    // rather than a pin at 0.
    if (n <= 0 || buf[0] < '0' || buf[0] > '9') {
        printf("Failed to read value!\r\n");
        return -1;
    }
    // Parsing stops at the newline: "1\n" gives 1.
    int value = 0;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i)
        value = value * 10 + (buf[i] - '0');
    return value;
}

// ---- pin-set operations ----

void GPIOController::initBoardPins()
{
    for (int pin : BoardPins) {
        GpioExport(pin);
        GpioSetDirection(pin, 1);
    }
    // Writing "out" makes the kernel start a pin low, so this one is raised after its direction is
    // set.
    GpioWriteValue(22, 1);
}

void GPIOController::releaseBoardPins()
{
    for (int pin : BoardPins)
        GpioUnexport(pin);
}

void GPIOController::setAllPinsLow()
{
    // Pins 62 and 22 are not in this list and keep their level; setAllPinsHigh leaves out 114 and
    // 115 instead.
    static const int pins[] = {20, 104, 103, 58, 2, 3, 50, 52, 6, 7, 97, 114, 115};
    WritePins(pins, sizeof(pins) / sizeof(pins[0]), 0);
}

void GPIOController::setAllPinsHigh()
{
    static const int pins[] = {20, 104, 103, 58, 2, 3, 50, 52, 6, 7, 97, 62, 22};
    WritePins(pins, sizeof(pins) / sizeof(pins[0]), 1);
}

void GPIOController::dumpPins()
{
    static const int pins[] = {20, 104, 103, 58, 2, 3, 50, 52, 6, 7, 97, 62, 22};
    for (int pin : pins)
        ReadAndPrint(pin);
}

int GPIOController::writePin(int pin, int value)
{
    return GpioWriteValue(pin, value);
}

int GPIOController::readPin(int pin)
{
    return ReadAndPrint(pin);
}

int GPIOController::readPin22()
{
    return ReadAndPrint(22);
}

int GPIOController::readPin62()
{
    return ReadAndPrint(62);
}

// ---- board functions ----

int GPIOController::setMute(int flag)
{
    static const int pins[] = {97, 114};
    // Mute is active low: a non-zero flag writes 0 to both pins, and flag 0 writes 1.
    return WritePins(pins, 2, flag != 0 ? 0 : 1);
}

bool GPIOController::isMuted()
{
    int v97 = ReadAndPrint(97);
    ReadAndPrint(114);
    // Pin 97 alone decides, and 114 is only printed. A failed read gives -1 and counts as not
    // muted.
    return v97 == 0;
}

// play, stop, pause and resume share pin 6, so stop and pause have the same effect, and the two
// state getters read the same level.
int GPIOController::play()
{
    return GpioWriteValue(6, 1);
}

int GPIOController::stop()
{
    return GpioWriteValue(6, 0);
}

int GPIOController::getPlayState()
{
    return ReadAndPrint(6);
}

int GPIOController::pause()
{
    return GpioWriteValue(6, 0);
}

int GPIOController::resume()
{
    return GpioWriteValue(6, 1);
}

int GPIOController::getPauseState()
{
    return ReadAndPrint(6);
}

int GPIOController::setDsdMode(int flag)
{
    return GpioWriteValue(58, flag);
}

int GPIOController::getDsdMode()
{
    return ReadAndPrint(58);
}

namespace {

struct RateRow {
    int rate;
    int p20, p103, p104, dsd, filter;
};

// Pins 20 and 103 select the multiple: 44100 is 0,0, 88200 is 1,0, 176400 is 0,1 and 352800 is
// 1,1. Pin 104 is 1 for the 48000 family, which also takes filter 2. The four pin levels differ in
// each row, so getSampleRate can find the rate without reading the filter.
const RateRow kRates[] = {
    {64, 0, 0, 0, 1, 1},     {128, 1, 1, 0, 1, 1},    {44100, 0, 0, 0, 0, 1},  {88200, 1, 0, 0, 0, 1},
    {176400, 0, 1, 0, 0, 1}, {352800, 1, 1, 0, 0, 1}, {48000, 0, 0, 1, 0, 2},  {96000, 1, 0, 1, 0, 2},
    {192000, 0, 1, 1, 0, 2}, {384000, 1, 1, 1, 0, 2},
};

} // namespace

int GPIOController::setSampleRate(int rate)
{
    // DSD codes for least significant bit first carry bit 1.
    if (rate == 66 || rate == 130 || rate == 258 || rate == 514 || rate == 1026)
        rate &= ~2;
    // 66 has become 64 here and finds its row. 258 has become 256, which has none, so the result
    // is -1 and no pin is touched.
    for (const RateRow& row : kRates) {
        if (row.rate != rate)
            continue;
        int result = 0;
        if (GpioWriteValue(20, row.p20) != 0)
            result = -1;
        if (GpioWriteValue(103, row.p103) != 0)
            result = -1;
        if (GpioWriteValue(104, row.p104) != 0)
            result = -1;
        if (setDsdMode(row.dsd) != 0)
            result = -1;
        if (setFilter(row.filter) != 0)
            result = -1;
        return result;
    }
    return -1;
}

int GPIOController::getSampleRate()
{
    int dsd = getDsdMode();
    int p20 = ReadAndPrint(20);
    int p103 = ReadAndPrint(103);
    int p104 = ReadAndPrint(104);
    // A failed read is -1, so an unreadable pin gives rate 0 instead of a wrong row.
    auto isBit = [](int v) { return v == 0 || v == 1; };
    if (!isBit(dsd) || !isBit(p20) || !isBit(p103) || !isBit(p104))
        return 0;
    for (const RateRow& row : kRates)
        if (row.dsd == dsd && row.p20 == p20 && row.p103 == p103 && row.p104 == p104)
            return row.rate;
    return 0;
}

int GPIOController::setBitsPerSample(int bits)
{
    int p2, p3;
    switch (bits) {
    case 16: p2 = 0; p3 = 0; break;
    case 24: p2 = 1; p3 = 0; break;
    case 32: p2 = 0; p3 = 1; break;
    // An unsupported depth is refused before either pin is written.
    default: return -1;
    }
    int result = 0;
    if (GpioWriteValue(2, p2) != 0)
        result = -1;
    if (GpioWriteValue(3, p3) != 0)
        result = -1;
    return result;
}

int GPIOController::getBitsPerSample()
{
    int p3 = ReadAndPrint(3);
    int p2 = ReadAndPrint(2);
    if (p2 == 0 && p3 == 0)
        return 16;
    if (p2 == 1 && p3 == 0)
        return 24;
    if (p2 == 0 && p3 == 1)
        return 32;
    // Both pins high matches no depth and gives 0, as does a failed read.
    return 0;
}

// Pins 50 and 52 are set opposite to each other, and 115 follows 52. setSampleRate also calls
// this, so a filter chosen by hand lasts only until the next successful rate lookup.
int GPIOController::setFilter(int filter)
{
    int p50, p52, p115;
    if (filter == 1) {
        p50 = 1; p52 = 0; p115 = 0;
    } else if (filter == 2) {
        p50 = 0; p52 = 1; p115 = 1;
    } else {
        return -1;
    }
    int result = 0;
    if (GpioWriteValue(50, p50) != 0)
        result = -1;
    if (GpioWriteValue(52, p52) != 0)
        result = -1;
    if (GpioWriteValue(115, p115) != 0)
        result = -1;
    return result;
}

int GPIOController::getFilter()
{
    int p50 = ReadAndPrint(50);
    int p52 = ReadAndPrint(52);
    if (p50 == 0 && p52 == 0)
        return 0;
    if (p50 == 1 && p52 == 0)
        return 1;
    if (p50 == 0 && p52 == 1)
        return 2;
    if (p50 == 1 && p52 == 1)
        return 3;
    // Reached when a read failed, so 0 stands for that as well as for both pins low. setFilter
    // itself produces only the levels for 1 and 2.
    return 0;
}
