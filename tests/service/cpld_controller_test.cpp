// The CPLD controller over a pseudo-terminal whose master side answers as
// the CPLD would: every 8-byte frame is recorded and gets a 6-byte reply.
#include "board/CpldController.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The CPLD end of the line. Replies take their sixth byte from a script
// (0, accepted, once the script is used up); a scripted -1 sends no reply.
class CpldStandIn {
public:
    CpldStandIn()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        slave_ = ptsname(master_);
        thread_ = std::thread([this] { run(); });
    }
    ~CpldStandIn()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            close(master_);
    }
    const std::string& slavePath() const { return slave_; }

    void script(std::vector<int> answers)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.assign(answers.begin(), answers.end());
    }
    std::vector<CpldFrame> frames()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }

private:
    void run()
    {
        std::vector<uint8_t> pending;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                continue;
            uint8_t buf[64];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                continue;
            pending.insert(pending.end(), buf, buf + n);
            while (pending.size() >= kCpldFrameSize) {
                CpldFrame f;
                std::copy(pending.begin(), pending.begin() + kCpldFrameSize, f.begin());
                pending.erase(pending.begin(), pending.begin() + kCpldFrameSize);
                int answer = 0;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    frames_.push_back(f);
                    if (!answers_.empty()) {
                        answer = answers_.front();
                        answers_.pop_front();
                    }
                }
                if (answer < 0)
                    continue;
                uint8_t reply[kCpldReplySize] = {'Z', 'E', 'L', 'K', f[4], static_cast<uint8_t>(answer)};
                ssize_t w = write(master_, reply, sizeof reply);
                (void)w;
            }
        }
    }

    int master_ = -1;
    std::string slave_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;         // frames_ and answers_
    std::vector<CpldFrame> frames_;
    std::deque<int> answers_;
};

CpldFrame Frame(uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7)
{
    return {'Z', 'E', 'L', 'K', b4, b5, b6, b7};
}

class CpldControllerTest : public ::testing::Test {
protected:
    CpldControllerTest() : root_("BOARD_ROOT", dir_.path())
    {
        dir_.mkdirs("dev");
        if (!cpld_.slavePath().empty())
            symlink(cpld_.slavePath().c_str(), dir_.file("dev/ttyO2").c_str());
        for (int pin : BoardPins)
            dir_.write("sys/class/gpio/gpio" + std::to_string(pin) + "/value", "0\n");
    }
    void SetUp() override
    {
        ASSERT_FALSE(cpld_.slavePath().empty()) << "no pseudo-terminal";
        ASSERT_EQ(cpld_controller_.openDevice(), 0);
        // Long enough that a loaded machine never makes an answer late.
        cpld_controller_.setReplyTimeoutMs(15000);
    }
    std::string pin(int n) const
    {
        return ScratchDir::read(dir_.file("sys/class/gpio/gpio" + std::to_string(n) + "/value"));
    }

    ScratchDir dir_;
    ScopedEnv root_;
    CpldStandIn cpld_;
    CCpldController cpld_controller_;
};

TEST_F(CpldControllerTest, OpenSetsTheLineRawAt115200AndRefusesASecondOpen)
{
    EXPECT_EQ(cpld_controller_.openDevice(), -1);
    int fd = open(dir_.file("dev/ttyO2").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&tio), B115200);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(CpldControllerTest, CommandsSendTheirFrames)
{
    EXPECT_EQ(cpld_controller_.pause(), 0);
    EXPECT_EQ(cpld_controller_.resume(), 0);
    EXPECT_EQ(cpld_controller_.setMute(1), 0);
    EXPECT_TRUE(cpld_controller_.isMuted());
    EXPECT_EQ(cpld_controller_.setMute(0), 0);
    EXPECT_FALSE(cpld_controller_.isMuted());
    EXPECT_EQ(cpld_controller_.setDsdMode(4), 0); // BNC on, optical off
    std::vector<CpldFrame> expected = {
        Frame(3, 1, 0xFC, 0xFE), Frame(3, 0, 0xFC, 0xFF),
        Frame(1, 0, 0xFE, 0),    Frame(0, 0, 0xFF, 0),
        Frame(5, 0, 0xFA, 0xFF), Frame(4, 1, 0xFB, 0xFE)};
    EXPECT_EQ(cpld_.frames(), expected);
    EXPECT_EQ(pin(114), "0\n");
    EXPECT_EQ(pin(97), "0\n");
}

struct PlayCase {
    int rate;
    int bits;
    uint8_t info;
    int filter; // 1: pin 50 high, 2: pin 52 high
};

class CpldPlayTest : public CpldControllerTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(CpldPlayTest, PlayTellsTheFormatStartsAndSelectsEveryOutput)
{
    const PlayCase c = GetParam();
    cpld_controller_.setSampleRate(c.rate);
    cpld_controller_.setBitsPerSample(c.bits);
    EXPECT_EQ(cpld_controller_.play(), 0);
    std::vector<CpldFrame> expected = {
        Frame(0, c.info, 0xFF, static_cast<uint8_t>(~c.info)), Frame(1, 0, 0xFE, 0xFF),
        Frame(5, 1, 0xFA, 0xFE), Frame(4, 1, 0xFB, 0xFE)};
    EXPECT_EQ(cpld_.frames(), expected);
    EXPECT_EQ(pin(6), "1");
    EXPECT_EQ(pin(114), "1");
    EXPECT_EQ(pin(97), "1");
    EXPECT_EQ(pin(c.filter == 1 ? 50 : 52), "1");
}

INSTANTIATE_TEST_SUITE_P(Formats, CpldPlayTest,
                         ::testing::Values(PlayCase{44100, 16, 0x80, 1}, PlayCase{96000, 24, 0x95, 2},
                                           PlayCase{352800, 32, 0xB3, 1}, PlayCase{384000, 32, 0xB7, 2},
                                           PlayCase{64, 1, 0xF0, 1},   // DSD64 msb first
                                           PlayCase{130, 1, 0x73, 1},  // DSD128 lsb first
                                           PlayCase{256, 1, 0xB0, 1},  // DSD256
                                           PlayCase{11025, 16, 0x80, 1}));

TEST_F(CpldControllerTest, DsdCodeSetsThirtyTwoBits)
{
    cpld_controller_.setSampleRate(128);
    cpld_controller_.setBitsPerSample(1);
    EXPECT_EQ(cpld_controller_.play(), 0);
    EXPECT_EQ(cpld_controller_.getBitsPerSample(), 32);
}

struct RetryCase {
    const char* label;
    std::vector<int> answers;
    int result;
    size_t frames;
    int timeoutMs; // 0: the fixture's
};

class CpldRetryTest : public CpldControllerTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(CpldRetryTest, RefusedOrUnansweredFramesAreSentTwiceAtMost)
{
    cpld_.script(GetParam().answers);
    if (GetParam().timeoutMs > 0)
        cpld_controller_.setReplyTimeoutMs(GetParam().timeoutMs);
    EXPECT_EQ(cpld_controller_.pause(), GetParam().result);
    // An unanswered last frame may still be on its way to the stand-in.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (cpld_.frames().size() < GetParam().frames && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<CpldFrame> frames = cpld_.frames();
    ASSERT_EQ(frames.size(), GetParam().frames);
    for (const CpldFrame& f : frames)
        EXPECT_EQ(f, Frame(3, 1, 0xFC, 0xFE));
}

INSTANTIATE_TEST_SUITE_P(Replies, CpldRetryTest,
                         ::testing::Values(RetryCase{"AcceptedAtOnce", {0}, 0, 1},
                                           RetryCase{"RefusedThenAccepted", {1}, 0, 2},
                                           RetryCase{"RefusedTwice", {1, 7}, -1, 2},
                                           RetryCase{"SilentThenAccepted", {-1}, 0, 2, 2000},
                                           RetryCase{"SilentTwice", {-1, -1}, -1, 2, 200}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CpldControllerClosed, MissingLineFailsAndCommandsFailWithoutIt)
{
    ScratchDir dir;
    ScopedEnv root("BOARD_ROOT", dir.path());
    CCpldController cpld;
    EXPECT_EQ(cpld.openDevice(), -1);
    EXPECT_EQ(cpld.pause(), -1);
    EXPECT_EQ(cpld.closeDevice(5), 5);
}

} // namespace
