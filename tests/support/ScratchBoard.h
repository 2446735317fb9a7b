// A scratch board root for a whole test binary: code under test that writes
// board files on its own (the launch log of the network clients) never
// reaches the real /root, whichever case runs first. Cases that need a board
// of their own still set BOARD_ROOT themselves (ScopedEnv restores this one).
//
//   static const auto* const kBoard = ScratchBoard::ForAllTests();
#pragma once

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <memory>

class ScratchBoard : public ::testing::Environment {
public:
    // Registers the board with GoogleTest; call once at file scope.
    static ::testing::Environment* ForAllTests()
    {
        return ::testing::AddGlobalTestEnvironment(new ScratchBoard);
    }

    void SetUp() override
    {
        dir_ = std::make_unique<ScratchDir>();
        root_ = std::make_unique<ScopedEnv>("BOARD_ROOT", dir_->path());
    }

    void TearDown() override
    {
        root_.reset();
        dir_.reset();
    }

private:
    std::unique_ptr<ScratchDir> dir_;
    std::unique_ptr<ScopedEnv> root_;
};
