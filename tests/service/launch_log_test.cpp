#include "LaunchLog.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const size_t kPrefixLength = 22; // "[YYYY-mm-dd HH:MM:SS] "

// True when text holds a time stamp prefix at offset pos.
bool PrefixAt(const std::string& text, size_t pos)
{
    const char* shape = "[dddd-dd-dd dd:dd:dd] ";
    if (text.size() < pos + kPrefixLength)
        return false;
    for (size_t i = 0; i < kPrefixLength; ++i) {
        char c = text[pos + i];
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i])
            return false;
    }
    return true;
}

class LaunchLogTest : public ::testing::Test {
protected:
    ScratchDir board;
    ScopedEnv root{"BOARD_ROOT", board.path()};

    std::string logPath() const { return board.file("root/zelk/lanuch.log"); }

    static off_t sizeOf(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }

    // Lines of the log, each checked to start with one time stamp.
    std::vector<std::string> records() const
    {
        std::vector<std::string> out;
        std::istringstream in(ScratchDir::read(logPath()));
        std::string line;
        while (std::getline(in, line)) {
            EXPECT_TRUE(PrefixAt(line, 0)) << line;
            out.push_back(line.size() >= kPrefixLength ? line.substr(kPrefixLength) : line);
        }
        return out;
    }
};

TEST_F(LaunchLogTest, PathIsUnderTheBoardRoot)
{
    EXPECT_EQ(LaunchLogPath(), board.path() + "/root/zelk/lanuch.log");
}

TEST_F(LaunchLogTest, WritesOnlyWhenBit0OrBit1IsSet)
{
    struct Case { int level; bool written; };
    const Case cases[] = {{0, false}, {4, false}, {8, false}, {-4, false}, {1, true}, {2, true}, {3, true}, {7, true}};
    for (const Case& c : cases) {
        unlink(logPath().c_str());
        rmdir(board.file("root/zelk").c_str());
        LaunchLog("hello\n", c.level);
        EXPECT_EQ(ScratchDir::exists(logPath()), c.written) << "level " << c.level;
        if (!c.written) {
            EXPECT_FALSE(ScratchDir::exists(board.file("root/zelk"))) << "level " << c.level;
            continue;
        }
        std::vector<std::string> lines = records();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "hello");
    }
}

TEST_F(LaunchLogTest, CreatesTheDataDirectoryWithMode0755)
{
    LaunchLog("x\n", 3);
    struct stat st;
    ASSERT_EQ(stat(board.file("root/zelk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777 & ~0755u, 0u);
}

TEST_F(LaunchLogTest, AppendsTextUnchangedAfterEachPrefix)
{
    LaunchLog("first without line end", 3);
    LaunchLog("second\r\n", 3);
    LaunchLog("", 3);
    std::string content = ScratchDir::read(logPath());
    const std::string first = "first without line end", second = "second\r\n";
    ASSERT_EQ(content.size(), 3 * kPrefixLength + first.size() + second.size()) << content;
    EXPECT_TRUE(PrefixAt(content, 0)) << content;
    EXPECT_EQ(content.substr(kPrefixLength, first.size()), first);
    EXPECT_TRUE(PrefixAt(content, kPrefixLength + first.size())) << content;
    EXPECT_EQ(content.substr(2 * kPrefixLength + first.size(), second.size()), second);
    EXPECT_TRUE(PrefixAt(content, 2 * kPrefixLength + first.size() + second.size())) << content;
}

TEST_F(LaunchLogTest, NullTextWritesOnlyThePrefix)
{
    LaunchLog(nullptr, 3);
    EXPECT_EQ(sizeOf(logPath()), static_cast<off_t>(kPrefixLength));
}

TEST_F(LaunchLogTest, SizeCapRemovesTheLogAtAndBeyond8MiB)
{
    struct Case { off_t before; bool restarted; };
    const Case cases[] = {
        {0, false},
        {kLaunchLogMaxBytes - 1, false},
        {kLaunchLogMaxBytes, true},
        {kLaunchLogMaxBytes + 1, true},
        {3 * kLaunchLogMaxBytes, true},
    };
    const std::string text = "record\n";
    for (const Case& c : cases) {
        board.write("root/zelk/lanuch.log", "");
        ASSERT_EQ(truncate(logPath().c_str(), c.before), 0);
        LaunchLog(text.c_str(), 3);
        off_t expected = static_cast<off_t>(kPrefixLength + text.size()) + (c.restarted ? 0 : c.before);
        EXPECT_EQ(sizeOf(logPath()), expected) << "size before " << c.before;
        if (c.restarted) {
            std::vector<std::string> lines = records();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "record");
        }
    }
}

TEST_F(LaunchLogTest, LogJustBelowTheCapGrowsPastItAndIsRemovedOnTheNextCall)
{
    board.write("root/zelk/lanuch.log", "");
    ASSERT_EQ(truncate(logPath().c_str(), kLaunchLogMaxBytes - 1), 0);
    LaunchLog("one\n", 3);
    EXPECT_GT(sizeOf(logPath()), kLaunchLogMaxBytes);
    LaunchLog("two\n", 3);
    std::vector<std::string> lines = records();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "two");
}

TEST_F(LaunchLogTest, FailuresAreSilent)
{
    // The log name taken by a folder: the open fails, nothing else happens.
    board.mkdirs("root/zelk/lanuch.log");
    LaunchLog("lost\n", 3);
    struct stat st;
    ASSERT_EQ(stat(logPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // The data directory's name taken by a file.
    ScratchDir other;
    ScopedEnv otherRoot("BOARD_ROOT", other.path());
    other.write("root/zelk", "not a folder");
    LaunchLog("lost\n", 3);
    EXPECT_EQ(ScratchDir::read(other.file("root/zelk")), "not a folder");
}

TEST_F(LaunchLogTest, RecordsOfConcurrentCallersStayWhole)
{
    const int kThreads = 8;
    const int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string text = "thread " + std::to_string(t) + " record " + std::to_string(i) + "\n";
                LaunchLog(text.c_str(), 3);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    std::vector<std::string> lines = records();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kPerThread));
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(sscanf(line.c_str(), "thread %d record %d", &t, &i), 2) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]++) << line;
    }
}

} // namespace
