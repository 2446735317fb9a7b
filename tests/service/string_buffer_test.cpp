#include "StringBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <wchar.h>

namespace {

// Closes the buffer and returns its text (freed here), or "<closed with error>".
std::string Finish(StringBuffer& sb)
{
    if (sb.Close() != 0) {
        EXPECT_EQ(sb.text, nullptr);
        return "<closed with error>";
    }
    std::string out(sb.text, sb.length);
    EXPECT_EQ(sb.text[sb.length], '\0');
    free(sb.text);
    return out;
}

TEST(StringBufferTest, OpenGivesAnEmptyText)
{
    StringBuffer sb;
    ASSERT_EQ(sb.Open(), 0);
    EXPECT_EQ(sb.error, 0);
    EXPECT_EQ(sb.length, 0u);
    ASSERT_NE(sb.text, nullptr);
    EXPECT_STREQ(sb.text, "");
    EXPECT_EQ(Finish(sb), "");
}

TEST(StringBufferTest, OperationsAppendAndReportTheirCounts)
{
    StringBuffer sb;
    ASSERT_EQ(sb.Open(), 0);
    EXPECT_EQ(sb.Write("ab", 2), 2u);
    EXPECT_EQ(sb.Write("ignored", 0), 0u);
    EXPECT_EQ(sb.PutChar('c'), 'c');
    EXPECT_EQ(sb.PutChar(0xE9), 0xE9);
    EXPECT_EQ(sb.PutString("de"), 0);
    EXPECT_EQ(sb.PutString(""), 0);
    EXPECT_EQ(sb.Printf("[%d:%s]", 42, "x"), 6);
    EXPECT_EQ(sb.Printf("%s", ""), 0);
    EXPECT_EQ(sb.error, 0);
    EXPECT_EQ(sb.length, 12u);
    EXPECT_EQ(Finish(sb), "abc\xE9" "de[42:x]");
}

TEST(StringBufferTest, ZeroBytesAreKeptByWrite)
{
    StringBuffer sb;
    ASSERT_EQ(sb.Open(), 0);
    sb.Write("a\0b", 3);
    sb.PutChar(0);
    EXPECT_EQ(Finish(sb), std::string("a\0b\0", 4));
}

TEST(StringBufferTest, GrowsToLargeTexts)
{
    StringBuffer sb;
    ASSERT_EQ(sb.Open(), 0);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        sb.Printf("%d,", i);
        expected += std::to_string(i) + ",";
    }
    EXPECT_EQ(Finish(sb), expected);
}

TEST(StringBufferTest, OneFailureSpoilsTheBufferForGood)
{
    struct Case { const char* name; int (*fail)(StringBuffer&); int expected; };
    const Case cases[] = {
        {"oversized write", [](StringBuffer& sb) { return static_cast<int>(sb.Write("x", SIZE_MAX)); }, 0},
        {"formatting error", [](StringBuffer& sb) {
             const wchar_t unencodable[] = {0x100, 0};
             return sb.Printf("%ls", unencodable);
         }, -1},
        {"null string", [](StringBuffer& sb) { return sb.PutString(nullptr); }, -1},
    };
    for (const Case& c : cases) {
        StringBuffer sb;
        ASSERT_EQ(sb.Open(), 0);
        sb.PutString("before ");
        EXPECT_EQ(c.fail(sb), c.expected) << c.name;
        EXPECT_EQ(sb.error, -1) << c.name;
        EXPECT_STREQ(sb.text, "before ") << c.name; // the text is left as it was
        EXPECT_EQ(sb.PutString("after"), 0) << c.name;
        EXPECT_EQ(sb.PutChar('!'), '!') << c.name;
        EXPECT_EQ(Finish(sb), "<closed with error>") << c.name;
    }
}

TEST(StringBufferTest, UnclosedBufferFreesItsText)
{
    // Nothing to assert beyond the leak checker staying quiet.
    StringBuffer sb;
    ASSERT_EQ(sb.Open(), 0);
    sb.PutString("dropped without Close");
}

} // namespace
