// A media reader with a scratch folder to write its source files into.
// Shared by the reader's test files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "AudioFixtures.h"
#include "ReaderTestUtil.h"
#include "ScratchDir.h"
#include "reader/AVFileReader.h"

namespace reader_fixture {

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerFFmpeg();
        ASSERT_EQ(reader.init(), 0);
    }
    std::string wav(const std::string& name, const fixtures::PcmSpec& spec,
                    const fixtures::Tags& tags = {}) {
        std::string path = dir.file(name);
        fixtures::writeWav(path, spec, tags);
        return path;
    }
    std::string flac(const std::string& name, const fixtures::PcmSpec& spec,
                     const fixtures::Tags& tags = {}) {
        std::string path = dir.file(name);
        EXPECT_TRUE(fixtures::writeFlac(path, spec, tags));
        return path;
    }

    ScratchDir dir;
    CAVFileReader reader;
};

}  // namespace reader_fixture
