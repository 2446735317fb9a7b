// What the DAC controller asks of the I2C and SPI buses. The system one goes
// to the device files; tests record what would reach the bus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <linux/i2c.h>

class DacBus {
public:
    virtual ~DacBus() = default;

    // Opens a bus device for reading and writing: a descriptor, or -1 with
    // errno set.
    virtual int open(const std::string& path) = 0;
    virtual void close(int fd) = 0;
    // One combined I2C transaction (I2C_RDWR). >= 0, or -1 with errno set.
    // Read messages get their bytes filled in.
    virtual int transfer(int fd, i2c_msg* messages, int count) = 0;
    // SPI word size. 0, or -1 with errno set.
    virtual int setSpiBitsPerWord(int fd, uint8_t bits) = 0;
    // Bytes written, or -1 with errno set.
    virtual long write(int fd, const uint8_t* data, size_t length) = 0;
};

// The kernel's i2c-dev and spidev devices.
std::unique_ptr<DacBus> MakeSystemDacBus();
