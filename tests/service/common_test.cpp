#include "Common.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

TEST(BoardPathTest, ResolvesAbsolutePathsUnderTheRoot)
{
    struct Case { const char* root; const char* path; const char* expected; };
    const Case cases[] = {
        {"", "/root/zelk/volume", "/root/zelk/volume"},
        {"/tmp/board", "/root/zelk/volume", "/tmp/board/root/zelk/volume"},
        {"/tmp/board/", "/sys/class/gpio/export", "/tmp/board/sys/class/gpio/export"},
        {"/", "/var/run/Sonvera.pid", "/var/run/Sonvera.pid"},
        {"/tmp/board", "relative/file", "relative/file"},
    };
    for (const Case& c : cases) {
        ScopedEnv env("BOARD_ROOT", c.root);
        EXPECT_EQ(BoardPath(c.path), c.expected) << "root '" << c.root << "' path " << c.path;
    }
}

TEST(BoardPathTest, LongRootIsNotTruncated)
{
    std::string root = "/tmp/" + std::string(600, 'r');
    ScopedEnv env("BOARD_ROOT", root);
    EXPECT_EQ(BoardPath("/root/zelk/setting.conf"), root + "/root/zelk/setting.conf");
}

TEST(ControlPortTest, ReadsTheSettingOrFallsBackTo9999)
{
    struct Case { const char* value; int expected; };
    const Case cases[] = {
        {"", 9999}, {"12345", 12345}, {"0", 9999}, {"65536", 9999}, {"abc", 9999}, {"80x", 9999}, {"-5", 9999},
    };
    for (const Case& c : cases) {
        ScopedEnv env("SONVERA_PORT", c.value);
        EXPECT_EQ(ControlPort(), c.expected) << c.value;
    }
}

TEST(GetTickMsTest, IsWallClockMilliseconds)
{
    // Against the precise wall clock on both sides (time() reads a coarser
    // clock that may lag behind gettimeofday by a tick).
    auto wallMs = [] {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    int64_t before = wallMs();
    int64_t tick = GetTickMs();
    int64_t after = wallMs();
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
}

TEST(ScopedLockTest, ReleasesOnEarlyExit)
{
    std::mutex m;
    auto body = [&](bool leaveEarly) {
        ScopedLock lock(m);
        if (leaveEarly)
            return 1;
        return 2;
    };
    EXPECT_EQ(body(true), 1);
    EXPECT_TRUE(m.try_lock());
    m.unlock();
    std::thread other([&] { ScopedLock lock(m); });
    other.join();
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

TEST(LogExcerpt, ShortTextStaysLongTextIsCutWithItsLength)
{
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {"short", "short"},
        {"a\r\nb\x01", "a..b."},
        {std::string(100, 'x'), std::string(64, 'x') + "... (100 bytes)"},
        // Never cut inside a UTF-8 sequence: 63 bytes, then a two-byte letter.
        {std::string(63, 'y') + "\xc3\xa9" + std::string(10, 'z'), std::string(63, 'y') + "... (75 bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogExcerpt(c.text), c.expected);
}
