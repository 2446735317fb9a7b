/*
 * Checks the named, counted lock on the audio output. A table of lock and unlock steps runs
 * against a new device per case and compares result, owner and count after each step, so a refused
 * call must also leave the state as it was. A second part lets two threads compete for one device
 * and records whether both ever held it at once.
 */
#include "audio/AudioOutputDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// One call and the state it must leave behind. An empty ownerAfter stands for a free output, and
// the loop derives the expected isFree() from it.
struct Step {
    bool lock; // lock or unlock
    const char* name;
    int expected;
    const char* ownerAfter;
    uint32_t countAfter;
};

} // namespace

TEST(AudioOutputDeviceTest, FreeAfterConstruction)
{
    AudioOutputDevice device;
    EXPECT_TRUE(device.isFree());
    EXPECT_EQ(device.getOwner(), "");
    EXPECT_EQ(device.getLockCount(), 0u);
    EXPECT_EQ(device.getDeviceType(), 0);
    EXPECT_FALSE(device.isOwner("HiFiMusicPlayer"));
    EXPECT_EQ(device.getName(), "");
    device.setName("fpga");
    EXPECT_EQ(device.getName(), "fpga");
}

TEST(AudioOutputDeviceTest, LockAndUnlockByOwnerName)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const char* P = kOwnerMusicPlayer;
    const char* A = kOwnerAirplay;
    const std::vector<Case> cases = {
        {"lock twice counts two, frees on the second unlock",
         {{true, P, 0, P, 1}, {true, P, 0, P, 2}, {false, P, 0, P, 1}, {false, P, 0, "", 0}}},
        {"another name cannot lock",
         {{true, P, 0, P, 1}, {true, A, -1, P, 1}, {false, P, 0, "", 0}, {true, A, 0, A, 1}}},
        {"another name cannot unlock",
         {{true, A, 0, A, 1}, {false, P, -1, A, 1}, {false, A, 0, "", 0}}},
        {"unlocking a free output fails",
         {{false, P, -1, "", 0}, {false, "", -1, "", 0}}},
        {"the engine locks again after the receiver let go",
         {{true, A, 0, A, 1}, {false, A, 0, "", 0}, {true, P, 0, P, 1}, {true, P, 0, P, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is made anew for each case, so counts from one table row cannot leak into the
        // next.
        AudioOutputDevice device;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            int r = s.lock ? device.lock(s.name) : device.unlock(s.name);
            EXPECT_EQ(r, s.expected);
            EXPECT_EQ(device.getOwner(), s.ownerAfter);
            EXPECT_EQ(device.getLockCount(), s.countAfter);
            EXPECT_EQ(device.isFree(), std::string(s.ownerAfter).empty());
            if (*s.ownerAfter != '\0') {
                EXPECT_TRUE(device.isOwner(s.ownerAfter));
            }
        }
    }
}

// Two producers compete for the output; whoever holds a lock is the only
// owner until it lets go.
TEST(AudioOutputDeviceTest, CompetingOwnersNeverShare)
{
    AudioOutputDevice device;
    std::atomic<int> holders{0};
    std::atomic<bool> overlap{false};
    auto producer = [&](const char* name) {
        for (int i = 0; i < 2000; ++i) {
            // A refused lock uses up the turn instead of waiting, so the loop ends after 2000
            // tries however often the other thread wins.
            if (device.lock(name) != 0)
                continue;
            // fetch_add returns the value before the addition: anything but 0 means the other
            // thread is still between its lock and its unlock.
            if (holders.fetch_add(1) != 0)
                overlap = true;
            if (!device.isOwner(name))
                overlap = true;
            // The count must drop before the unlock. The other way round, the other thread could
            // lock in between, still read 1 and report an overlap that never happened.
            holders.fetch_sub(1);
            if (device.unlock(name) != 0)
                overlap = true;
        }
    };
    std::thread a(producer, kOwnerMusicPlayer);
    std::thread b(producer, kOwnerAirplay);
    a.join();
    b.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_TRUE(device.isFree());
    EXPECT_EQ(device.getLockCount(), 0u);
}
