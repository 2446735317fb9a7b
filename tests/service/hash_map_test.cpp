#include "HashMap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>> Walk(const CHashMap& map)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::string key, value;
    for (int i = 0; map.GetAt(i, key, value) == 0; ++i)
        out.emplace_back(key, value);
    return out;
}

TEST(CHashMapTest, AddKeepsTheFirstValue)
{
    CHashMap map;
    EXPECT_EQ(map.Add("k", "1"), 0);
    EXPECT_EQ(map.Add("k", "2"), -1);
    std::string value;
    EXPECT_EQ(map.Get("k", value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(map.Count(), 1);
}

TEST(CHashMapTest, SetOnlyReplaces)
{
    CHashMap map;
    EXPECT_EQ(map.Set("absent", "v"), -1);
    EXPECT_EQ(map.Contains("absent"), 0);
    EXPECT_EQ(map.Count(), 0);
    map.Add("k", "old");
    EXPECT_EQ(map.Set("k", "new"), 0);
    std::string value;
    map.Get("k", value);
    EXPECT_EQ(value, "new");
}

TEST(CHashMapTest, GetLeavesTheOutputAloneWhenAbsent)
{
    CHashMap map;
    std::string value = "before";
    EXPECT_EQ(map.Get("none", value), -1);
    EXPECT_EQ(value, "before");
}

TEST(CHashMapTest, KeysAreCaseSensitiveAndByteOrdered)
{
    CHashMap map;
    for (const char* k : {"b", "a", "C", "ab", "", "\xc3\xa9", "B"})
        ASSERT_EQ(map.Add(k, std::string("v") + k), 0) << k;
    std::vector<std::pair<std::string, std::string>> expected = {
        {"", "v"}, {"B", "vB"}, {"C", "vC"}, {"a", "va"}, {"ab", "vab"}, {"b", "vb"}, {"\xc3\xa9", "v\xc3\xa9"},
    };
    EXPECT_EQ(Walk(map), expected);
    EXPECT_EQ(map.Contains("A"), 0);
    EXPECT_EQ(map.Contains("a"), 1);
}

TEST(CHashMapTest, GetAtOrderAfterAddingBAC)
{
    CHashMap map;
    map.Add("b", "2");
    map.Add("a", "1");
    map.Add("C", "3");
    struct Case { int index; int result; const char* key; };
    const Case cases[] = {{0, 0, "C"}, {1, 0, "a"}, {2, 0, "b"}, {3, -1, nullptr}, {-1, -1, nullptr}, {1000, -1, nullptr}};
    for (const Case& c : cases) {
        std::string key = "untouched", value;
        EXPECT_EQ(map.GetAt(c.index, key, value), c.result) << c.index;
        EXPECT_EQ(key, c.key ? c.key : "untouched") << c.index;
    }
}

TEST(CHashMapTest, RemoveAndClear)
{
    CHashMap map;
    map.Add("a", "1");
    map.Add("b", "2");
    map.Remove("missing");
    EXPECT_EQ(map.Count(), 2);
    map.Remove("a");
    EXPECT_EQ(map.Contains("a"), 0);
    EXPECT_EQ(map.Contains("b"), 1);
    EXPECT_EQ(map.Add("a", "again"), 0);
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    std::string key, value;
    EXPECT_EQ(map.GetAt(0, key, value), -1);
    EXPECT_EQ(map.Add("a", "after clear"), 0);
}

TEST(CHashMapTest, ValuesMayHoldAnyBytes)
{
    CHashMap map;
    const std::string value("x\0y\r\n", 5);
    map.Add("bin", value);
    std::string out;
    map.Get("bin", out);
    EXPECT_EQ(out, value);
}

} // namespace
