// The frame cutter of the player client on its own: how the stream of the
// control connection is cut into frames, whatever the reads look like.
#include <gtest/gtest.h>

#include "FrameCutter.h"

#include <string>
#include <vector>

namespace {

const std::string kFrameA = "--b--\n{\n   \"cmd\" : \"query\",\n   \"State\" : 5\n}\n\n--0--\n";
const std::string kFrameB = "--b--\n{\n   \"cmd\" : \"notify\",\n   \"msg\" : \"playing\"\n}\n\n--0--\n";
// A title that holds both markers, as the JSON writer puts it on the wire.
const std::string kTricky =
    "--b--\n{\n   \"cmd\" : \"notify\",\n   \"title\" : \"a --0-- b --b-- c\\n--0--\"\n}\n\n--0--\n";

// The frame as the cutter hands it out: without the line feed behind "--0--".
std::string cut(const std::string& frame)
{
    return frame.substr(0, frame.size() - 1);
}

std::vector<std::string> pushAll(CFrameCutter& cutter, const std::string& bytes, size_t piece)
{
    std::vector<std::string> frames;
    for (size_t at = 0; at < bytes.size(); at += piece)
        cutter.Push(bytes.data() + at, std::min(piece, bytes.size() - at), frames);
    return frames;
}

} // namespace

TEST(FrameCutterTest, SameFramesWhateverTheReadSizes)
{
    const std::string stream = "noise" + kFrameA + kTricky + "\r\n  " + kFrameB;
    const std::vector<std::string> expected{cut(kFrameA), cut(kTricky), cut(kFrameB)};
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), stream.size()}) {
        CFrameCutter cutter;
        EXPECT_EQ(pushAll(cutter, stream, piece), expected) << "reads of " << piece << " bytes";
        // Only the line feed behind the last end marker may be left.
        EXPECT_LE(cutter.Buffered(), 4u) << "reads of " << piece << " bytes";
    }
}

TEST(FrameCutterTest, PartialFrameWaitsUntouchedForItsRest)
{
    // A read that ends in the blanks of a title must not lose them.
    const std::string frame = "--b--\n{\n   \"cmd\" : \"notify\",\n   \"title\" : \"tail   \"\n}\n\n--0--\n";
    size_t split = frame.find("tail   ") + 7;
    CFrameCutter cutter;
    std::vector<std::string> frames;
    EXPECT_EQ(cutter.Push(frame.data(), split, frames), 0);
    EXPECT_EQ(cutter.Buffered(), split);
    EXPECT_EQ(cutter.Push(frame.data() + split, frame.size() - split, frames), 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], cut(frame));
}

TEST(FrameCutterTest, NoiseWithoutStartMarkerIsNotKept)
{
    CFrameCutter cutter;
    std::vector<std::string> frames;
    std::string noise(100000, 'x');
    cutter.Push(noise.data(), noise.size(), frames);
    EXPECT_LE(cutter.Buffered(), 4u);
    // A start marker cut between two reads still counts.
    cutter.Push("--b", 3, frames);
    std::string rest = kFrameA.substr(3);
    cutter.Push(rest.data(), rest.size(), frames);
    EXPECT_EQ(frames, std::vector<std::string>{cut(kFrameA)});
}

TEST(FrameCutterTest, EndlessFrameIsDroppedAtTheLimitAndTheNextFrameStillCounts)
{
    CFrameCutter cutter(4096);
    std::vector<std::string> frames;
    std::string endless = "--b--\n{\n   \"title\" : \"";
    cutter.Push(endless.data(), endless.size(), frames);
    std::string filler(1000, 'y');
    for (int i = 0; i < 100; ++i) {
        cutter.Push(filler.data(), filler.size(), frames);
        ASSERT_LE(cutter.Buffered(), 4096u + filler.size());
    }
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(cutter.Overflows(), 1);
    cutter.Push(kFrameB.data(), kFrameB.size(), frames);
    EXPECT_EQ(frames, std::vector<std::string>{cut(kFrameB)});
}

TEST(FrameCutterTest, DefaultLimitHoldsTheLargestStatusRecordEasily)
{
    // A frame of 200 KiB (long texts) is still one frame.
    std::string big = "--b--\n{\n   \"title\" : \"" + std::string(200 * 1024, 'z') + "\"\n}\n\n--0--\n";
    CFrameCutter cutter;
    EXPECT_EQ(pushAll(cutter, big, 1023), std::vector<std::string>{cut(big)});
    EXPECT_EQ(cutter.Overflows(), 0);
}

TEST(FrameCutterTest, FrameCheckCodes)
{
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"--b--\n--0--", -1},            // 11 characters
        {"{\n}\n\n--0--\nxx", -2},        // no start marker
        {"--b--\n{ \"t\" : \"--0--\" }", -3}, // end marker not at a line start
        {"--0--\n--b--\n{}\n", -3},       // end marker only before the start
        {"--b--\n{}\n\n--0--\n", 1},
        {"xx--b--\n{}\n--0--", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerFrameCheck(c.text), c.expected) << c.text;
}

TEST(FrameCutterTest, FrameCutOffByTheNextIsDropped)
{
    // The first frame breaks off mid-text; a start marker with its line feed
    // cannot be part of a JSON body, so the next frame begins there.
    const std::string broken = "--b--\n{\n   \"cmd\" : \"notify\",\n   \"title\" : \"--b-- x";
    CFrameCutter cutter;
    EXPECT_EQ(pushAll(cutter, broken + kFrameA + kFrameB, 5),
              (std::vector<std::string>{cut(kFrameA), cut(kFrameB)}));
}
