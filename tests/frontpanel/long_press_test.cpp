// sanitizer: no-thread the end of a long press is a QTimer on the event loop
// The long-press checker fed with keys at times a test clock gives.
#include "FrontPanelTestUtil.h"
#include "LongPressKeyChecker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A key arriving `gap` ms after the previous one, and what the checker says
// after it: whether a long press is on, its key, whether the 200 ms end
// check is pending. A key code of -1 stands for the end check firing.
struct Event {
    int64_t gap;
    int key;
    bool active;
    int longKey;
    bool endPending;
};

struct LongPressCase {
    const char* name;
    std::vector<Event> events;
};

void PrintTo(const LongPressCase& c, std::ostream* os)
{
    *os << c.name;
}

class LongPressTest : public ::testing::TestWithParam<LongPressCase> {};

TEST_P(LongPressTest, Sequence)
{
    int64_t now = 1700000000000;
    CLongPressKeyChecker checker([&now] { return now; });
    int index = 0;
    for (const Event& e : GetParam().events) {
        now += e.gap;
        if (e.key == -1)
            checker.onKeyPressEndCheckTimer();
        else
            checker.onKeyEvent(e.key);
        EXPECT_EQ(checker.isLongPress(), e.active) << "after event " << index;
        EXPECT_EQ(checker.longPressKey(), e.longKey) << "after event " << index;
        EXPECT_EQ(checker.endCheckPending(), e.endPending) << "after event " << index;
        ++index;
    }
}

constexpr int kUp = 128;
constexpr int kDown = 129;
constexpr int kEnd = -1;

INSTANTIATE_TEST_SUITE_P(
    Cases, LongPressTest,
    ::testing::Values(
        LongPressCase{"ThirdQuickRepeatBegins",
                      {{0, kUp, false, 0, false},
                       {100, kUp, false, 0, false},
                       {100, kUp, true, kUp, true},
                       {100, kUp, true, kUp, true}}},
        LongPressCase{"TwoKeysAreNoLongPress",
                      {{0, kUp, false, 0, false}, {100, kUp, false, 0, false}}},
        LongPressCase{"EndCheckAfterLastRepeat",
                      {{0, kUp, false, 0, false},
                       {100, kUp, false, 0, false},
                       {100, kUp, true, kUp, true},
                       {200, kEnd, false, 0, false}}},
        LongPressCase{"AnotherKeyEndsAtOnce",
                      {{0, kUp, false, 0, false},
                       {50, kUp, false, 0, false},
                       {50, kUp, true, kUp, true},
                       {50, kDown, false, 0, false}}},
        LongPressCase{"GapAboveSlowLimitEnds",
                      {{0, kUp, false, 0, false},
                       {100, kUp, false, 0, false},
                       {100, kUp, true, kUp, true},
                       {161, kUp, false, 0, false}}},
        LongPressCase{"ThreeSlowGapsEnd",
                      {{0, kUp, false, 0, false},
                       {120, kUp, false, 0, false},
                       {120, kUp, true, kUp, true},
                       {121, kUp, true, kUp, true},
                       {160, kUp, true, kUp, true},
                       {130, kUp, false, 0, false}}},
        LongPressCase{"QuickRepeatClearsSlowCount",
                      {{0, kUp, false, 0, false},
                       {100, kUp, false, 0, false},
                       {100, kUp, true, kUp, true},
                       {150, kUp, true, kUp, true},
                       {150, kUp, true, kUp, true},
                       {100, kUp, true, kUp, true},
                       {150, kUp, true, kUp, true},
                       {150, kUp, true, kUp, true},
                       {150, kUp, false, 0, false}}},
        LongPressCase{"SlowGapWhileIdleResets",
                      {{0, kUp, false, 0, false},
                       {100, kUp, false, 0, false},
                       {130, kUp, false, 0, false},
                       {100, kUp, false, 0, false},
                       {100, kUp, true, kUp, true}}},
        LongPressCase{"ClockBackwardsWhileActiveCountsSlow",
                      {{0, kUp, false, 0, false},
                       {100, kUp, false, 0, false},
                       {100, kUp, true, kUp, true},
                       {-500, kUp, true, kUp, true}}},
        LongPressCase{"KeyCodeZeroFirstIsNoRepeat",
                      {{0, 0, false, 0, false},
                       {10, 0, false, 0, false},
                       {10, 0, true, 0, true}}}),
    [](const ::testing::TestParamInfo<LongPressCase>& p) { return std::string(p.param.name); });

TEST(LongPress, EndTimerEndsTheLongPress)
{
    int64_t now = 1700000000000;
    CLongPressKeyChecker checker([&now] { return now; });
    for (int i = 0; i < 3; ++i) {
        checker.onKeyEvent(kUp);
        now += 100;
    }
    ASSERT_TRUE(checker.isLongPress());
    EXPECT_TRUE(processEventsUntil([&] { return !checker.isLongPress(); }, 20000));
    EXPECT_EQ(checker.longPressKey(), 0);
    EXPECT_FALSE(checker.endCheckPending());
}

TEST(LongPress, ProgramCheckerIsOne)
{
    EXPECT_EQ(CLongPressKeyChecker::instance(), CLongPressKeyChecker::instance());
    EXPECT_FALSE(CLongPressKeyChecker::instance()->isLongPress());
}

} // namespace
