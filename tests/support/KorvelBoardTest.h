// Base of fixtures that run against the FPGA library stand-in: a scratch
// board root, the stand-in's settings reset to fast and plain for the test,
// and the record it writes for that board root.
#pragma once

#include <gtest/gtest.h>

#include "KorvelStandIn.h"
#include "ScratchDir.h"

class KorvelBoardTest : public ::testing::Test {
protected:
    KorvelBoardTest()
        : boardEnv_("BOARD_ROOT", board_.path()), speedEnv_("KORVEL_SPEED", "0"),
          outputEnv_("KORVEL_OUTPUT_DIR", ""), wavEnv_("KORVEL_WAV", ""),
          refuseEnv_("KORVEL_REFUSE_FREQ", ""), record_(KorvelOutputDir(board_.path()))
    {
    }

    ScratchDir board_;
    ScopedEnv boardEnv_;
    ScopedEnv speedEnv_;
    ScopedEnv outputEnv_;
    ScopedEnv wavEnv_;
    ScopedEnv refuseEnv_;
    KorvelRecord record_;
};
