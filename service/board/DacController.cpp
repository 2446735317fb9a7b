#include "board/DacController.h"

#include "Common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct RateRow {
    int rateA, rateB;
    uint8_t reg1, reg2, reg5;
};
constexpr RateRow kRateRows[] = {
    {44100, 48000, 2, 0, 0},
    {88200, 96000, 10, 0, 0},
    {176400, 192000, 18, 0, 0},
    {352800, 384000, 2, 0, 2},
};
constexpr RateRow kDsdRow = {0, 0, 18, 128, 0};

void CopyPath(char (&to)[64], const std::string& from)
{
    std::memset(to, 0, sizeof to);
    std::strncpy(to, from.c_str(), sizeof to - 1);
}

} // namespace

DAC_Controller::DAC_Controller(std::unique_ptr<DacBus> bus) : bus_(bus ? std::move(bus) : MakeSystemDacBus()) {}

DAC_Controller::~DAC_Controller()
{
    close();
}

int DAC_Controller::open(const char* i2cDevice)
{
    if (i2cFd_ >= 0)
        return -2;
    if (i2cDevice == nullptr || *i2cDevice == '\0')
        return -1;
    CopyPath(i2cDevice_, i2cDevice);
    i2cFd_ = bus_->open(BoardPath(i2cDevice_));
    if (i2cFd_ < 0) {
        printf("open device fails :%s ", i2cDevice_);
        return -3;
    }
    printf("open device ok:%s\r\n", i2cDevice_);

    CopyPath(spiDevice_, kDacSpiDevice);
    spiFd_ = bus_->open(BoardPath(spiDevice_));
    if (spiFd_ < 0) {
        printf("open spi device fails,device:%s\r\n", spiDevice_);
        // Leave nothing half open, so that a later open can try again.
        bus_->close(i2cFd_);
        i2cFd_ = -1;
        return -4;
    }
    printf("open spi device ok:%s\r\n", spiDevice_);
    if (bus_->setSpiBitsPerWord(spiFd_, 16) == 0)
        printf("set spi device bits per word ok\r\n");
    else
        printf("set spi device bits per word fails\r\n");
    return 0;
}

void DAC_Controller::close()
{
    if (i2cFd_ >= 0)
        bus_->close(i2cFd_);
    if (spiFd_ >= 0)
        bus_->close(spiFd_);
    i2cFd_ = spiFd_ = -1;
}

int DAC_Controller::writeRegister(int reg, int value)
{
    if (i2cFd_ < 0) {
        printf("write dac fails,device not open\r\n");
        return -1;
    }
    printf("slave address:x%x\r\nreg address:%d\r\nvalue:%d\r\n", kDacSlaveAddress, reg, value);
    uint8_t buffer[2] = {static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
    i2c_msg message{static_cast<__u16>(kDacSlaveAddress), 0, 2, buffer};
    int result = bus_->transfer(i2cFd_, &message, 1);
    if (result < 0)
        printf("Unable to send data: %s\r\n", strerror(errno));
    return result;
}

int DAC_Controller::readRegister(int fd, int reg, uint8_t& value)
{
    uint8_t out = static_cast<uint8_t>(reg);
    uint8_t in = 0;
    i2c_msg messages[2] = {
        {static_cast<__u16>(kDacSlaveAddress), 0, 1, &out},
        {static_cast<__u16>(kDacSlaveAddress), I2C_M_RD, 1, &in},
    };
    if (bus_->transfer(fd, messages, 2) < 0) {
        printf("Unable to send data: %s\r\n", strerror(errno));
        return 1;
    }
    value = in;
    return 0;
}

void DAC_Controller::setSampleRate(int rate, int bits)
{
    const RateRow* row = &kDsdRow;
    for (const RateRow& r : kRateRows)
        if (rate == r.rateA || rate == r.rateB)
            row = &r;
    if (row == &kDsdRow)
        printf("dsd stream output\r\n");
    else
        printf("sample rate = %d\r\n", rate);

    writeRegister(1, row->reg1);
    writeRegister(2, row->reg2);
    writeRegister(3, 255);
    writeRegister(4, 255);
    writeRegister(5, row->reg5);
    for (int reg = 6; reg <= 9; ++reg)
        writeRegister(reg, 0);
    writeRegister(0, bits == 32 ? 14 : 6);
    usleep(200);
    writeRegister(0, bits == 32 ? 15 : 7);
}

void DAC_Controller::dumpRegisters()
{
    static const unsigned kOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    for (unsigned reg : kOrder) {
        uint8_t value = 0;
        readRegister(i2cFd_, static_cast<int>(reg), value);
        printf("register %u : %u \r\n", reg, static_cast<unsigned>(value));
    }
}

void DAC_Controller::setVolume(int volume)
{
    int index = (volume >= 0 && volume <= 98) ? volume : 99;
    uint8_t value = DacVolumeTable[index];
    printf("dac set volume :%d\r\n", value);
    if (spiFd_ < 0) {
        printf("error:write audio volume fails,spi device not open\r\n");
    } else {
        printf("set volume :%d  => %d\r\n", index, value);
        uint8_t word[2] = {value, value};
        if (bus_->write(spiFd_, word, 2) == 2)
            printf("write audio volume ok\r\n");
        else
            printf("error:write audio volume fails\r\n");
    }
    volume_ = index;
}

void DAC_Controller::getVolumeRange(int& minVolume, int& maxVolume)
{
    minVolume = 0;
    maxVolume = 99;
}
