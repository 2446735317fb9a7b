// The shared list layout's rules: the five-row paging rule over lists of 3,
// 5, 7, 9 and 12 entries, the storage root labels made unique, and the
// label shown up to its first underscore.
#include "Form.h"
#include "mainForm.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PageCase {
    int count;
    int top, row;      // before the move
    int delta;
    int wantTop, wantRow;
};

TEST(ListLayout, PagingRuleWrapsByOneAndClampsByFive)
{
    const std::vector<PageCase> cases = {
        // Three entries: no wrap, no scrolling, page jumps do nothing.
        {3, 0, 0, +1, 0, 1}, {3, 0, 2, +1, 0, 2}, {3, 0, 0, -1, 0, 0}, {3, 0, 1, -1, 0, 0},
        {3, 0, 1, +5, 0, 1}, {3, 0, 2, -5, 0, 2},
        // Exactly five behave as a short list.
        {5, 0, 3, +1, 0, 4}, {5, 0, 4, +1, 0, 4}, {5, 0, 0, -1, 0, 0}, {5, 0, 2, +5, 0, 2},
        // Seven: scroll by one past the fifth row, wrap at both ends.
        {7, 0, 4, +1, 1, 4}, {7, 1, 4, +1, 2, 4}, {7, 2, 4, +1, 0, 0}, {7, 0, 0, -1, 2, 4},
        {7, 2, 0, -1, 1, 0}, {7, 0, 3, +5, 2, 3}, {7, 2, 1, -5, 0, 1},
        // Nine: up from the first entry selects the ninth (top 4, row 4).
        {9, 0, 0, -1, 4, 4}, {9, 4, 4, +1, 0, 0}, {9, 4, 2, -1, 4, 1}, {9, 0, 2, +5, 4, 2},
        // Twelve.
        {12, 0, 4, +1, 1, 4}, {12, 7, 4, +1, 0, 0}, {12, 0, 0, -1, 7, 4}, {12, 3, 0, -1, 2, 0},
        {12, 0, 2, +5, 5, 2}, {12, 5, 2, +5, 7, 2}, {12, 7, 2, +5, 7, 2}, {12, 3, 1, -5, 0, 1},
        {12, 7, 0, -5, 2, 0},
    };
    for (const PageCase& c : cases) {
        int top = c.top;
        int row = c.row;
        movePage(c.count, c.delta, &top, &row);
        EXPECT_EQ(top, c.wantTop) << c.count << " entries, " << c.top << "/" << c.row << " by "
                                  << c.delta;
        EXPECT_EQ(row, c.wantRow) << c.count << " entries, " << c.top << "/" << c.row << " by "
                                  << c.delta;
    }
}

TEST(ListLayout, WalkingDownVisitsEveryEntryOnceThenWraps)
{
    for (int count : {3, 5, 7, 9, 12}) {
        int top = 0;
        int row = 0;
        std::vector<int> seen = {0};
        for (int i = 1; i < count; ++i) {
            movePage(count, +1, &top, &row);
            seen.push_back(top + row);
            ASSERT_GE(row, 0);
            ASSERT_LT(row, kPageRows);
        }
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(seen[i], i) << count << " entries";
        movePage(count, +1, &top, &row);
        // Short lists stay on the last entry; longer ones wrap to the first.
        EXPECT_EQ(top + row, count <= kPageRows ? count - 1 : 0) << count << " entries";
    }
}

TEST(ListLayout, EmptyListLeavesTheSelection)
{
    int top = 0;
    int row = 0;
    for (int delta : {+1, -1, +5, -5}) {
        movePage(0, delta, &top, &row);
        EXPECT_EQ(top, 0);
        EXPECT_EQ(row, 0);
    }
}

TEST(ListLayout, RootLabelsAreMadeUnique)
{
    QStringList taken;
    for (const char* label : {"X", "X", "X", "Y", "X1"})
        taken.append(uniqueRootLabel(taken, QString::fromUtf8(label)));
    // The counter is appended to the label as it stands: X, X1, X12.
    EXPECT_EQ(taken, (QStringList{QStringLiteral("X"), QStringLiteral("X1"), QStringLiteral("X12"),
                                  QStringLiteral("Y"), QStringLiteral("X11")}));
}

TEST(ListLayout, LabelUpToFirstUnderscore)
{
    EXPECT_EQ(nameBeforeUnderscore(QStringLiteral("MyDisk_sda1")), QStringLiteral("MyDisk"));
    EXPECT_EQ(nameBeforeUnderscore(QStringLiteral("a_b_c")), QStringLiteral("a"));
    EXPECT_EQ(nameBeforeUnderscore(QStringLiteral("_sda1")), QString());
    EXPECT_EQ(nameBeforeUnderscore(QStringLiteral("Plain")), QStringLiteral("Plain"));
}

} // namespace
