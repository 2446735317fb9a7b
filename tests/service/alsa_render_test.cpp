// The ALSA render against alsa-lib's own file and null plugins: a temporary
// home's .asoundrc makes "default" a file plugin writing everything it is
// given to a file in front of the null device, so no sound card is needed
// and the file shows what would have reached the card.
#include "alsa/AlsaAudioRender.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Pattern(size_t bytes)
{
    std::vector<uint8_t> data(bytes);
    uint32_t x = 2463534242u;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    return data;
}

// Hands out a fixed stream in the sizes the render asks for, then reports
// the end.
class StreamCallback : public IAudioCallback {
public:
    explicit StreamCallback(std::vector<uint8_t> data) : data_(std::move(data)) {}

    int onReadData(uint8_t* buffer, int length) override
    {
        size_t left = data_.size() - offset_;
        if (left == 0)
            return -1;
        size_t n = std::min<size_t>(left, static_cast<size_t>(length));
        std::copy(data_.begin() + offset_, data_.begin() + offset_ + n, buffer);
        offset_ += n;
        return static_cast<int>(n);
    }
    void onPlayCompleted() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        completed_ = true;
        cv_.notify_all();
    }
    void onError(int) override {}
    void onEvent(int) override {}

    bool waitCompleted()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return completed_; });
    }

private:
    std::vector<uint8_t> data_;
    size_t offset_ = 0; // render thread only
    std::mutex mutex_;
    std::condition_variable cv_;
    bool completed_ = false; // guarded by mutex_
};

class AlsaRenderTest : public ::testing::Test {
protected:
    AlsaRenderTest()
        : home_("HOME", dir_.path()), xdg_("XDG_CONFIG_HOME", dir_.file("xdg"))
    {
        dir_.write(".asoundrc",
                   "pcm.!default {\n"
                   "  type file\n"
                   "  slave.pcm \"null\"\n"
                   "  file \"" + output() + "\"\n"
                   "  format \"raw\"\n"
                   "}\n");
        // alsa-lib keeps its configuration once read: make it read ours.
        snd_config_update_free_global();
    }
    ~AlsaRenderTest() override { snd_config_update_free_global(); }

    std::string output() const { return dir_.file("out.raw"); }
    std::vector<uint8_t> written() const
    {
        std::string s = ScratchDir::read(output());
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    ScratchDir dir_;
    ScopedEnv home_;
    ScopedEnv xdg_;
};

struct FormatCase {
    int rate;
    int bits;
};

class AlsaRenderPullTest : public AlsaRenderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(AlsaRenderPullTest, PullModeDeliversTheCallbacksStreamUnchanged)
{
    const FormatCase c = GetParam();
    // A little over one second, not a whole number of periods.
    std::vector<uint8_t> data = Pattern(static_cast<size_t>(c.rate) * 2 * c.bits / 8 + 1000 * 2 * c.bits / 8);
    StreamCallback callback(data);
    CALSA_AudioRender render(&callback);
    ASSERT_EQ(render.open(c.rate, c.bits, 2), 0);
    EXPECT_EQ(render.getState(), AlsaPrepared);
    EXPECT_GT(render.getPeriodSize(), 0u);
    ASSERT_EQ(render.start(), 0);
    ASSERT_TRUE(callback.waitCompleted());
    EXPECT_EQ(render.getBytesWritten(), data.size());
    render.close();
    EXPECT_EQ(render.getState(), AlsaClosed);
    EXPECT_EQ(written(), data);
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaRenderPullTest,
                         ::testing::Values(FormatCase{44100, 16}, FormatCase{96000, 32}, FormatCase{48000, 8}));

TEST_F(AlsaRenderTest, PushModeWritesWhileItPlaysAndNothingOtherwise)
{
    std::vector<uint8_t> data = Pattern(44100 * 4 / 2);
    CALSA_AudioRender render(nullptr);
    render.setPushMode(1);
    ASSERT_EQ(render.open(44100, 16, 2), 0);
    // Not started: nothing is taken.
    EXPECT_EQ(render.write(data.data(), static_cast<int>(data.size())), 0);
    ASSERT_EQ(render.start(), 0);
    EXPECT_EQ(render.getState(), AlsaPlaying);
    for (size_t off = 0; off < data.size(); off += 4000) {
        int n = static_cast<int>(std::min<size_t>(4000, data.size() - off));
        EXPECT_EQ(render.write(data.data() + off, n), n);
    }
    EXPECT_EQ(render.getBytesWritten(), data.size());
    // Paused: the state changes, the device keeps running, writes stop.
    render.pause();
    EXPECT_EQ(render.getState(), AlsaPaused);
    EXPECT_EQ(render.write(data.data(), 4), 0);
    ASSERT_EQ(render.start(), 0);
    EXPECT_EQ(render.getState(), AlsaPlaying);
    render.close();
    EXPECT_EQ(written(), data);
}

TEST_F(AlsaRenderTest, SecondOpenReportsTheStateAndCloseAllowsAnother)
{
    CALSA_AudioRender render(nullptr);
    render.setPushMode(1);
    ASSERT_EQ(render.open(44100, 16, 2), 0);
    EXPECT_EQ(render.open(44100, 16, 2), AlsaPrepared);
    render.close();
    render.close(); // closed already: harmless
    EXPECT_EQ(render.openAudioRenderExt(48000, 32, 2, 0), 0);
    render.close();
}

TEST_F(AlsaRenderTest, MissingDeviceFailsTheOpen)
{
    dir_.write(".asoundrc", "pcm.!default { type hw card 97 }\n");
    snd_config_update_free_global();
    CALSA_AudioRender render(nullptr);
    EXPECT_EQ(render.open(44100, 16, 2), -1);
    EXPECT_EQ(render.getState(), AlsaClosed);
}

TEST_F(AlsaRenderTest, CapsAndVolumeRangeAreFixed)
{
    CALSA_AudioRender render(nullptr);
    int maxRate, minRate, ch1, ch2, bits1, bits2;
    EXPECT_EQ(render.getCaps(maxRate, minRate, ch1, ch2, bits1, bits2), 0);
    EXPECT_EQ(maxRate, 192000);
    EXPECT_EQ(minRate, 32000);
    EXPECT_EQ(ch1, 2);
    EXPECT_EQ(ch2, 2);
    EXPECT_EQ(bits1, 32);
    EXPECT_EQ(bits2, 8);
    int lo, hi;
    render.getVolumeRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    EXPECT_EQ(render.getAudioSessionId(), 0);
}

} // namespace
