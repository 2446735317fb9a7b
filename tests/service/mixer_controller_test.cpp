// The mixer controller's element choice and volume table against a mixer
// double (a real mixer needs a sound card).
#include "alsa/AlsaAudioRender.h"
#include "alsa/MixerController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both channels start at -1, a value below the minimum of the ranges used in these cases, so a
// channel still at -1 was never written. The switch starts on, so an element found off was muted
// through the controller.
struct FakeElement {
    MixerElementInfo info;
    long left = -1;
    long right = -1;
    bool on = true;
};

// Elements held by the test; the controller's calls change them.
struct FakeMixerState {
    std::vector<FakeElement> elements;
    bool failOpen = false;
    int opens = 0;
    int closes = 0;
};

// Keeps a reference to the test's state and does not own it. The controller owns this double, so a
// case declares its FakeMixerState before the controller: locals are destroyed in reverse order,
// and the state then outlives the reference.
class FakeMixerElements : public MixerElements {
public:
    explicit FakeMixerElements(FakeMixerState& s) : s_(s) {}
    int open() override
    {
        ++s_.opens;
        return s_.failOpen ? -1 : 0;
    }
    void close() override { ++s_.closes; }
    std::vector<MixerElementInfo> elements() override
    {
        // The index passed to the volume and switch calls is the position in this list, so the
        // order of s_.elements must be kept here. An index past the end makes at() throw instead
        // of touching a neighbour.
        std::vector<MixerElementInfo> out;
        for (const FakeElement& e : s_.elements)
            out.push_back(e.info);
        return out;
    }
    // A channel other than FrontLeft counts as the right one. Both sides are stored apart so that
    // a case can notice a controller that sets just one of them.
    int setPlaybackVolume(int i, MixerChannel ch, long v) override
    {
        (ch == MixerChannel::FrontLeft ? s_.elements.at(i).left : s_.elements.at(i).right) = v;
        return 0;
    }
    int getPlaybackVolume(int i, MixerChannel ch, long& v) override
    {
        v = ch == MixerChannel::FrontLeft ? s_.elements.at(i).left : s_.elements.at(i).right;
        return 0;
    }
    int setPlaybackSwitch(int i, bool on) override
    {
        s_.elements.at(i).on = on;
        return 0;
    }
    int getPlaybackSwitch(int i, bool& on) override
    {
        on = s_.elements.at(i).on;
        return 0;
    }

private:
    FakeMixerState& s_;
};

// With volume false the range is still filled in, so hasPlaybackVolume alone tells such an element
// from a usable one.
FakeElement Element(const std::string& name, long lo, long hi, bool volume = true)
{
    FakeElement e;
    e.info.name = name;
    e.info.hasPlaybackVolume = volume;
    e.info.minVolume = lo;
    e.info.maxVolume = hi;
    return e;
}

std::unique_ptr<CMixerController> Controller(FakeMixerState& s)
{
    return std::make_unique<CMixerController>(std::make_unique<FakeMixerElements>(s));
}

struct ChoiceCase {
    // Becomes part of the test's name through the generator at the end of the suite, so it must be
    // unique and made of letters and digits.
    const char* label;
    std::vector<FakeElement> elements;
    int expected; // index of the element the volume lands on, -1 none
};

class MixerChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(MixerChoiceTest, VolumeLandsOnTheChosenElement)
{
    FakeMixerState s;
    s.elements = GetParam().elements;
    auto mixer = Controller(s);
    ASSERT_EQ(mixer->open(), 0);
    // The ranges of the expected elements are 0 to 255, so index 50 writes raw 100, which cannot
    // be confused with the untouched -1.
    mixer->setVolume(50);
    for (size_t i = 0; i < s.elements.size(); ++i) {
        bool chosen = static_cast<int>(i) == GetParam().expected;
        // Checked for each element, not just the expected one: a volume that also reached a second
        // element would fail here.
        EXPECT_EQ(s.elements[i].left != -1, chosen) << s.elements[i].info.name;
        EXPECT_EQ(s.elements[i].left, s.elements[i].right);
    }
    // Without a chosen element there is no value to read back and the volume is 0.
    EXPECT_EQ(mixer->getVolume(), GetParam().expected >= 0 ? 50 : 0);
}

// The order of the elements varies on purpose: the expected one stands second in the first four
// cases, so taking the first element of the list would fail them.
INSTANTIATE_TEST_SUITE_P(
    Elements, MixerChoiceTest,
    ::testing::Values(
        ChoiceCase{"PcmBeforeMaster", {Element("Master", 0, 255), Element("PCM", 0, 255)}, 1},
        ChoiceCase{"PlaybackCountsAsPcm", {Element("Master", 0, 255), Element("Playback", 0, 255)}, 1},
        ChoiceCase{"MasterWithoutPcm", {Element("Headphone", 0, 255), Element("Master", 0, 255)}, 1},
        ChoiceCase{"PcmWithoutVolumeIsSkipped", {Element("PCM", 0, 255, false), Element("Master", 0, 255)}, 1},
        ChoiceCase{"NeitherLeavesEverythingAlone", {Element("Headphone", 0, 255), Element("Mic", 0, 31)}, -1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MixerController, TableStepsThroughTheChosenRange)
{
    FakeMixerState s;
    s.elements = {Element("PCM", 0, 255)};
    auto mixer = Controller(s);
    ASSERT_EQ(mixer->open(), 0);
    // 255 / 100 in integers: steps of 2.
    EXPECT_EQ(mixer->tableEntry(0), 0);
    EXPECT_EQ(mixer->tableEntry(50), 100);
    // Integer division drops the remainder, so the last index gives 99 * 2 = 198 and not the
    // element's maximum of 255.
    EXPECT_EQ(mixer->tableEntry(99), 198);
    mixer->setVolume(50);
    EXPECT_EQ(s.elements[0].left, 100);
    EXPECT_EQ(mixer->getVolume(), 50);
    // Out of range: clamped to 0..99.
    mixer->setVolume(150);
    EXPECT_EQ(s.elements[0].left, 198);
    EXPECT_EQ(mixer->getVolume(), 99);
    mixer->setVolume(-3);
    EXPECT_EQ(s.elements[0].left, 0);
    // A raw value outside the table reads as 0.
    s.elements[0].right = 1;
    EXPECT_EQ(mixer->getVolume(), 0);
}

TEST(MixerController, RangeNotStartingAtZeroMapsIndexZeroToItsBottom)
{
    FakeMixerState s;
    s.elements = {Element("Master", 100, 300)};
    auto mixer = Controller(s);
    ASSERT_EQ(mixer->open(), 0);
    // The step is (300 - 100) / 100 = 2 and the bottom is added to it: index 50 gives 100 + 50 * 2
    // = 200, index 99 gives 298.
    EXPECT_EQ(mixer->tableEntry(0), 100);
    EXPECT_EQ(mixer->tableEntry(50), 200);
    EXPECT_EQ(mixer->tableEntry(99), 298);
}

// The volume itself goes to PCM, since it is preferred to Master, yet the mute has to reach both
// switches and the later unmute has to turn both back on. With the range 0 to 100 the step is 1,
// so volume 10 is raw 10.
TEST(MixerController, MuteSwitchesBothElementsAndAVolumeAboveZeroUnmutes)
{
    FakeMixerState s;
    s.elements = {Element("Master", 0, 100), Element("PCM", 0, 100)};
    auto mixer = Controller(s);
    ASSERT_EQ(mixer->open(), 0);
    mixer->setMute(1);
    EXPECT_FALSE(s.elements[0].on);
    EXPECT_FALSE(s.elements[1].on);
    EXPECT_TRUE(mixer->isMuted());
    mixer->setVolume(0); // raw 0: stays muted
    EXPECT_TRUE(mixer->isMuted());
    mixer->setVolume(10);
    EXPECT_FALSE(mixer->isMuted());
    EXPECT_TRUE(s.elements[0].on);
    EXPECT_TRUE(s.elements[1].on);
}

// The state does hold a usable PCM element, so the untouched -1 and the switch still on come from
// the failed open and not from a lack of elements. The mute request is not remembered either:
// isMuted() stays false.
TEST(MixerController, FailedOpenLeavesTheOperationsHarmless)
{
    FakeMixerState s;
    s.failOpen = true;
    s.elements = {Element("PCM", 0, 100)};
    auto mixer = Controller(s);
    EXPECT_EQ(mixer->open(), -1);
    mixer->setVolume(40);
    mixer->setMute(1);
    EXPECT_EQ(s.elements[0].left, -1);
    EXPECT_TRUE(s.elements[0].on);
    EXPECT_EQ(mixer->getVolume(), 0);
    EXPECT_FALSE(mixer->isMuted());
}

TEST(MixerController, RenderPassesVolumeAndMuteToItsMixer)
{
    FakeMixerState s;
    s.elements = {Element("PCM", 0, 255)};
    // The render opens its mixer with the PCM; here it is opened beforehand.
    auto mixer = Controller(s);
    ASSERT_EQ(mixer->open(), 0);
    // The move leaves the local pointer empty, so from here on the mixer is reached through the
    // render, while its effect is still read from s. Volume 20 at step 2 is raw 40.
    CALSA_AudioRender withMixer(nullptr, std::move(mixer));
    withMixer.setVolume(20);
    EXPECT_EQ(s.elements[0].left, 40);
    EXPECT_EQ(withMixer.getVolume(), 20);
    withMixer.setMute(1);
    EXPECT_TRUE(withMixer.isMuted());
}

} // namespace
