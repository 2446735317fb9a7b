// sanitizer: no-thread the real front panel (Qt, not built for the thread sanitizer) is the program under test
// The player as a person uses it: the real front panel on Xvfb, driven by
// key messages over TCP, playing through the real service into the FPGA
// board stand-in, all on one scratch board root.
#include "PanelRig.h"

#include <gtest/gtest.h>

namespace {

using namespace panelkeys;

TEST(PersonPlayback, HomeMenuComesUpOnTheScreen)
{
    PanelRig rig;
    ASSERT_TRUE(rig.start());
    const QImage home = rig.screenshot(QStringLiteral("person_home"));
    ASSERT_FALSE(home.isNull());
    EXPECT_EQ(home.size(), QSize(800, 480));
    // The caption "My Music" is white text in its box at the bottom.
    int white = 0;
    for (int y = 340; y < 404; ++y)
        for (int x = 160; x < 640; ++x)
            white += qGray(home.pixel(x, y)) > 200;
    EXPECT_GT(white, 200);
}

} // namespace
