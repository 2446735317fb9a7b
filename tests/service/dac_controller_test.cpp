// The DAC controller against a bus double that records every I2C message
// and SPI write that would reach the board.
#include "board/DacController.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct I2cRecord {
    int fd;
    std::vector<std::vector<uint8_t>> writes; // bytes of each write message
    int reads = 0;                            // read messages
};

struct BusLog {
    std::vector<std::string> opened;
    std::set<std::string> refuse;
    std::vector<int> closed;
    std::vector<I2cRecord> transfers;
    std::vector<std::vector<uint8_t>> spiWrites;
    std::map<uint8_t, uint8_t> registers; // what register reads return
    int spiBits = 0;
    bool failTransfers = false;
};

class RecordingBus : public DacBus {
public:
    explicit RecordingBus(BusLog& log) : log_(log) {}
    int open(const std::string& path) override
    {
        log_.opened.push_back(path);
        if (log_.refuse.count(path)) {
            errno = ENOENT;
            return -1;
        }
        return next_++;
    }
    void close(int fd) override { log_.closed.push_back(fd); }
    int transfer(int fd, i2c_msg* messages, int count) override
    {
        if (log_.failTransfers) {
            errno = EIO;
            return -1;
        }
        I2cRecord r{fd, {}, 0};
        uint8_t lastReg = 0;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(messages[i].addr, kDacSlaveAddress);
            if (messages[i].flags & I2C_M_RD) {
                ++r.reads;
                messages[i].buf[0] = log_.registers[lastReg];
            } else {
                r.writes.emplace_back(messages[i].buf, messages[i].buf + messages[i].len);
                lastReg = messages[i].buf[0];
            }
        }
        log_.transfers.push_back(r);
        return count;
    }
    int setSpiBitsPerWord(int, uint8_t bits) override
    {
        log_.spiBits = bits;
        return 0;
    }
    long write(int, const uint8_t* data, size_t length) override
    {
        log_.spiWrites.emplace_back(data, data + length);
        return static_cast<long>(length);
    }

private:
    BusLog& log_;
    int next_ = 10;
};

class DacControllerTest : public ::testing::Test {
protected:
    DacControllerTest() : dac_(std::make_unique<RecordingBus>(log_)) {}

    // Register writes in the order they reached the bus: {register, value}.
    std::vector<std::vector<uint8_t>> registerWrites() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const I2cRecord& r : log_.transfers)
            if (r.reads == 0)
                out.insert(out.end(), r.writes.begin(), r.writes.end());
        return out;
    }

    BusLog log_;
    DAC_Controller dac_;
};

TEST_F(DacControllerTest, OpenTakesTheI2cDeviceThenTheSpiDevice)
{
    EXPECT_EQ(dac_.open(nullptr), -1);
    EXPECT_EQ(dac_.open(""), -1);
    ASSERT_EQ(dac_.open("/dev/i2c-1"), 0);
    ASSERT_EQ(log_.opened.size(), 2u);
    EXPECT_EQ(log_.opened[0], "/dev/i2c-1");
    EXPECT_EQ(log_.opened[1], "/dev/spidev2.0");
    EXPECT_EQ(log_.spiBits, 16);
    EXPECT_EQ(dac_.open("/dev/i2c-1"), -2);
    dac_.close();
    EXPECT_EQ(log_.closed, (std::vector<int>{10, 11}));
}

TEST_F(DacControllerTest, DevicePathsResolveUnderTheBoardRoot)
{
    ScopedEnv root("BOARD_ROOT", "/tmp/board-x");
    ASSERT_EQ(dac_.open("/dev/i2c-2"), 0);
    EXPECT_EQ(log_.opened[0], "/tmp/board-x/dev/i2c-2");
    EXPECT_EQ(log_.opened[1], "/tmp/board-x/dev/spidev2.0");
}

TEST_F(DacControllerTest, FailedOpensReportWhichDeviceAndLeaveNothingOpen)
{
    log_.refuse = {"/dev/i2c-1"};
    EXPECT_EQ(dac_.open("/dev/i2c-1"), -3);
    log_.refuse = {"/dev/spidev2.0"};
    EXPECT_EQ(dac_.open("/dev/i2c-1"), -4);
    EXPECT_EQ(log_.closed.size(), 1u); // the I2C device of the second try
    log_.refuse.clear();
    EXPECT_EQ(dac_.open("/dev/i2c-1"), 0);
}

TEST_F(DacControllerTest, WritesNeedAnOpenDeviceAndFailuresAreReturned)
{
    EXPECT_EQ(dac_.writeRegister(1, 2), -1);
    EXPECT_TRUE(log_.transfers.empty());
    ASSERT_EQ(dac_.open("/dev/i2c-1"), 0);
    EXPECT_GE(dac_.writeRegister(7, 200), 0);
    EXPECT_EQ(registerWrites(), (std::vector<std::vector<uint8_t>>{{7, 200}}));
    log_.failTransfers = true;
    EXPECT_LT(dac_.writeRegister(7, 1), 0);
    uint8_t v = 0;
    EXPECT_EQ(dac_.readRegister(10, 3, v), 1);
}

struct RateCase {
    int rate;
    int bits;
    uint8_t r1, r2, r5, first0, last0;
};

class DacRateTest : public DacControllerTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(DacRateTest, SampleRateProgramsTheRegistersInOrder)
{
    const RateCase c = GetParam();
    ASSERT_EQ(dac_.open("/dev/i2c-1"), 0);
    dac_.setSampleRate(c.rate, c.bits);
    std::vector<std::vector<uint8_t>> expected = {
        {1, c.r1}, {2, c.r2}, {3, 255}, {4, 255}, {5, c.r5},
        {6, 0}, {7, 0}, {8, 0}, {9, 0}, {0, c.first0}, {0, c.last0}};
    EXPECT_EQ(registerWrites(), expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, DacRateTest,
                         ::testing::Values(RateCase{44100, 16, 2, 0, 0, 6, 7},
                                           RateCase{48000, 32, 2, 0, 0, 14, 15},
                                           RateCase{96000, 24, 10, 0, 0, 6, 7},
                                           RateCase{176400, 32, 18, 0, 0, 14, 15},
                                           RateCase{384000, 32, 2, 0, 2, 14, 15},
                                           RateCase{2822400, 32, 18, 128, 0, 14, 15},
                                           RateCase{12345, 16, 18, 128, 0, 6, 7}));

TEST_F(DacControllerTest, DumpReadsEachRegisterWithAWriteThenARead)
{
    ASSERT_EQ(dac_.open("/dev/i2c-1"), 0);
    log_.registers = {{1, 2}, {0, 7}};
    testing::internal::CaptureStdout();
    dac_.dumpRegisters();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(log_.transfers.size(), 10u);
    for (const I2cRecord& r : log_.transfers) {
        EXPECT_EQ(r.writes.size(), 1u);
        EXPECT_EQ(r.reads, 1);
    }
    EXPECT_EQ(log_.transfers.front().writes[0], std::vector<uint8_t>{1});
    EXPECT_EQ(log_.transfers.back().writes[0], std::vector<uint8_t>{0});
    EXPECT_NE(out.find("register 1 : 2 \r\n"), std::string::npos);
    EXPECT_NE(out.find("register 0 : 7 \r\n"), std::string::npos);
}

TEST(DacVolumeTable, ThreeRunsOfSteps)
{
    EXPECT_EQ(DacVolumeTable[0], 0);
    EXPECT_EQ(DacVolumeTable[43], 86);
    EXPECT_EQ(DacVolumeTable[44], 90);
    EXPECT_EQ(DacVolumeTable[79], 160);
    EXPECT_EQ(DacVolumeTable[80], 161);
    EXPECT_EQ(DacVolumeTable[99], 180);
    for (int i = 1; i < kDacVolumeSteps; ++i)
        EXPECT_GT(DacVolumeTable[i], DacVolumeTable[i - 1]) << i;
}

TEST_F(DacControllerTest, VolumeGoesOverSpiAsTwoEqualBytes)
{
    dac_.setVolume(10); // not open: nothing is written, the index is kept
    EXPECT_TRUE(log_.spiWrites.empty());
    EXPECT_EQ(dac_.getVolume(), 10);
    ASSERT_EQ(dac_.open("/dev/i2c-1"), 0);
    struct { int in; int index; uint8_t value; } cases[] = {
        {44, 44, 90}, {-5, 99, 180}, {98, 98, 179}, {99, 99, 180}, {500, 99, 180}, {0, 0, 0}};
    for (const auto& c : cases) {
        log_.spiWrites.clear();
        dac_.setVolume(c.in);
        ASSERT_EQ(log_.spiWrites.size(), 1u) << c.in;
        EXPECT_EQ(log_.spiWrites[0], (std::vector<uint8_t>{c.value, c.value})) << c.in;
        EXPECT_EQ(dac_.getVolume(), c.index) << c.in;
    }
    int lo, hi;
    dac_.getVolumeRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 99);
}

} // namespace
