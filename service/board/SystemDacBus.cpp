#include "board/DacBus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

class SystemDacBus final : public DacBus {
public:
    int open(const std::string& path) override
    {
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }
    void close(int fd) override { ::close(fd); }
    int transfer(int fd, i2c_msg* messages, int count) override
    {
        i2c_rdwr_ioctl_data data{messages, static_cast<__u32>(count)};
        return ioctl(fd, I2C_RDWR, &data);
    }
    int setSpiBitsPerWord(int fd, uint8_t bits) override
    {
        return ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0 ? -1 : 0;
    }
    long write(int fd, const uint8_t* data, size_t length) override
    {
        ssize_t n;
        do {
            n = ::write(fd, data, length);
        } while (n < 0 && errno == EINTR);
        return n;
    }
};

} // namespace

std::unique_ptr<DacBus> MakeSystemDacBus()
{
    return std::make_unique<SystemDacBus>();
}
