// Fixtures of the media-library tests: a scratch board root with the data
// folder and a storage tree, the manager released after each test, and a
// writer of the disc-image stand-in's image format.
#pragma once

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class MediaLibTest : public ::testing::Test {
protected:
    MediaLibTest();
    ~MediaLibTest() override;

    // A path under the board root ("/root/zelk/x" -> <board>/root/zelk/x).
    std::string board(const std::string& absolute) const { return board_.path() + absolute; }
    ScratchDir board_;
    ScopedEnv boardEnv_;
};

struct IsoTrack {
    int start = 0;   // seconds
    int length = 0;  // seconds
    std::string title, album, artist;
};
// Writes a disc image of the stand-in's format (platform/include/isotrack.h).
void writeIsoImage(const std::string& path, int discType, const std::vector<IsoTrack>& tracks);
