// A DAC on the board's buses: its registers over I2C (slave 0x10) for the
// sample rate, its volume over SPI ("/dev/spidev2.0"). Present for an output
// path without the FPGA library; the service does not create it. Calls come
// from one owner thread; each blocks only for a bus transfer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "board/DacBus.h"

constexpr int kDacSlaveAddress = 0x10;
constexpr const char* kDacSpiDevice = "/dev/spidev2.0";
constexpr int kDacVolumeSteps = 100;

// Raw DAC volume for each index 0..99: steps of 2 up to 86, of 2 again from
// 90 to 160, then of 1 up to 180.
constexpr std::array<uint8_t, kDacVolumeSteps> MakeDacVolumeTable()
{
    std::array<uint8_t, kDacVolumeSteps> table{};
    for (int i = 0; i < kDacVolumeSteps; ++i)
        table[i] = static_cast<uint8_t>(i <= 43 ? 2 * i : i <= 79 ? 2 * i + 2 : i + 81);
    return table;
}
inline constexpr std::array<uint8_t, kDacVolumeSteps> DacVolumeTable = MakeDacVolumeTable();

class DAC_Controller {
public:
    // Without a bus the controller uses the kernel's devices.
    explicit DAC_Controller(std::unique_ptr<DacBus> bus = nullptr);
    virtual ~DAC_Controller();
    DAC_Controller(const DAC_Controller&) = delete;
    DAC_Controller& operator=(const DAC_Controller&) = delete;

    // Opens the I2C device (a board path, under BOARD_ROOT) and the SPI
    // device. 0; -1 no path; -2 already open; -3 the I2C device, -4 the SPI
    // device cannot be opened (nothing stays open).
    [[nodiscard]] int open(const char* i2cDevice);
    void close();

    // The I2C request's result (>= 0 success); -1 when not open.
    int writeRegister(int reg, int value);
    // 0 with value set, 1 when the transaction failed.
    int readRegister(int fd, int reg, uint8_t& value);
    // Programs the registers for a PCM rate (44100 .. 384000) or, for any
    // other value, a DSD stream; bits 32 selects the 32-bit word mode.
    void setSampleRate(int rate, int bits);
    void dumpRegisters();
    // Volume index 0..98, anything else 99.
    void setVolume(int volume);
    void getVolumeRange(int& minVolume, int& maxVolume);

    int getVolume() const { return volume_; }

private:
    std::unique_ptr<DacBus> bus_;
    int i2cFd_ = -1;
    char i2cDevice_[64] = {};
    int spiFd_ = -1;
    char spiDevice_[64] = {};
    int volume_ = 0;
};
