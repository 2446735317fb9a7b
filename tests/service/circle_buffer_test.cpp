#include "audio/CircleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Operations of one scripted case. Every write stores the next bytes of a
// running counter and every read checks that it gets them back in order.
enum class Op { Write, Read, Reset, Discard };

struct Step {
    Op op;
    int length;
    int expected; // return value (unused for Reset)
};

struct Case {
    const char* name;
    int capacity;
    std::vector<Step> steps;
    int readPos;
    int writePos;
    int held;
};

void RunCase(const Case& c)
{
    SCOPED_TRACE(c.name);
    CCircleBuffer buffer;
    ASSERT_EQ(buffer.allocate(c.capacity), 0);
    uint8_t nextWritten = 1;
    uint8_t nextRead = 1;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (s.op == Op::Reset || s.op == Op::Discard) {
            if (s.op == Op::Reset)
                buffer.reset();
            else
                buffer.discard();
            nextRead = nextWritten;
            continue;
        }
        if (s.op == Op::Write) {
            std::vector<uint8_t> data(s.length > 0 ? s.length : 1);
            uint8_t v = nextWritten;
            for (auto& b : data)
                b = v++;
            int r = buffer.safeWrite(data.data(), s.length);
            ASSERT_EQ(r, s.expected);
            if (r > 0)
                nextWritten = static_cast<uint8_t>(nextWritten + r);
        } else {
            std::vector<uint8_t> out(s.length > 0 ? s.length + 4 : 4, 0xEE);
            int r = buffer.safeRead(out.data(), s.length);
            ASSERT_EQ(r, s.expected);
            for (int k = 0; k < r; ++k)
                ASSERT_EQ(out[k], nextRead++) << "byte " << k;
            for (size_t k = r > 0 ? r : 0; k < out.size(); ++k)
                ASSERT_EQ(out[k], 0xEE) << "read wrote past what it returned";
        }
    }
    EXPECT_EQ(buffer.readPosition(), c.readPos);
    EXPECT_EQ(buffer.writePosition(), c.writePos);
    EXPECT_EQ(buffer.safeDataSize(), c.held);
    EXPECT_EQ(buffer.safeFreeSpace(), c.capacity - c.held);
}

const Op W = Op::Write;
const Op R = Op::Read;
const Op Z = Op::Reset;
const Op D = Op::Discard;

} // namespace

TEST(CircleBufferTest, EdgeCases)
{
    const std::vector<Case> cases = {
        {"fresh buffer is empty", 8, {{R, 4, 0}}, 0, 0, 0},
        {"exact capacity into empty wraps the write position", 8, {{W, 8, 8}}, 0, 0, 8},
        {"full buffer refuses one byte and zero bytes", 8, {{W, 8, 8}, {W, 1, -1}, {W, 0, -1}}, 0, 0, 8},
        {"full buffer reads back whole", 8, {{W, 8, 8}, {R, 8, 8}}, 0, 0, 0},
        {"exact free space succeeds, one more fails", 8, {{W, 3, 3}, {W, 6, -1}, {W, 5, 5}}, 0, 0, 8},
        {"zero bytes into a non-full buffer", 8, {{W, 3, 3}, {W, 0, 0}}, 0, 3, 3},
        {"read more than held", 8, {{W, 5, 5}, {R, 10, 5}, {R, 1, 0}}, 5, 5, 0},
        {"write ending at the end of the array", 8, {{W, 3, 3}, {R, 1, 1}, {W, 5, 5}}, 1, 0, 7},
        {"write split over the end", 8, {{W, 6, 6}, {R, 4, 4}, {W, 5, 5}}, 4, 3, 7},
        {"read more than held across the end", 8, {{W, 6, 6}, {R, 4, 4}, {W, 5, 5}, {R, 10, 7}}, 3, 3, 0},
        {"read split over the end", 8, {{W, 6, 6}, {R, 5, 5}, {W, 4, 4}, {R, 4, 4}}, 1, 2, 1},
        {"read ending at the end of the array", 8, {{W, 6, 6}, {R, 2, 2}, {W, 4, 4}, {R, 6, 6}}, 0, 2, 2},
        {"full after wrapping", 8, {{W, 6, 6}, {R, 2, 2}, {W, 4, 4}, {W, 1, -1}}, 2, 2, 8},
        {"empty buffer restarts at index 0", 8, {{W, 5, 5}, {R, 5, 5}, {W, 7, 7}}, 0, 7, 7},
        {"negative lengths are refused", 8, {{W, 2, 2}, {W, -1, -1}, {R, -1, 0}, {R, 0, 0}}, 0, 2, 2},
        {"reset empties", 8, {{W, 5, 5}, {R, 2, 2}, {Z, 0, 0}, {W, 2, 2}}, 0, 2, 2},
        {"discard empties", 8, {{W, 5, 5}, {R, 2, 2}, {D, 0, 0}, {W, 2, 2}}, 0, 2, 2},
        {"discard of a full wrapped buffer", 8, {{W, 6, 6}, {R, 2, 2}, {W, 4, 4}, {D, 0, 0}, {R, 8, 0}, {W, 8, 8}, {R, 8, 8}},
         0, 0, 0},
        {"capacity of one", 1, {{W, 1, 1}, {W, 1, -1}, {R, 1, 1}, {W, 1, 1}, {R, 5, 1}}, 0, 0, 0},
    };
    for (const Case& c : cases)
        RunCase(c);
}

TEST(CircleBufferTest, UnallocatedAndBadAllocation)
{
    CCircleBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 1048576);
    uint8_t byte = 7;
    EXPECT_EQ(buffer.safeWrite(&byte, 1), -1);
    EXPECT_EQ(buffer.safeRead(&byte, 1), 0);
    EXPECT_EQ(buffer.allocate(0), -1);
    EXPECT_EQ(buffer.allocate(-5), -1);
    EXPECT_EQ(buffer.safeWrite(nullptr, 3), -1);
    ASSERT_EQ(buffer.allocate(16), 0);
    EXPECT_EQ(buffer.safeWrite(nullptr, 3), -1);
    EXPECT_EQ(buffer.safeWrite(&byte, 1), 1);
    // A new array starts empty.
    ASSERT_EQ(buffer.allocate(32), 0);
    EXPECT_EQ(buffer.safeDataSize(), 0);
    EXPECT_EQ(buffer.safeFreeSpace(), 32);
    EXPECT_EQ(buffer.capacity(), 32);
}

namespace {
// Sees the whole array through read(): write() and read() take their
// limits from the virtual size queries.
class WholeArrayView : public CCircleBuffer {
public:
    int forcedSize = -1;
    int dataSize() override { return forcedSize >= 0 ? forcedSize : CCircleBuffer::dataSize(); }
};
} // namespace

TEST(CircleBufferTest, ResetZeroesTheArray)
{
    WholeArrayView buffer;
    ASSERT_EQ(buffer.allocate(16), 0);
    std::vector<uint8_t> data(11, 0xAB);
    ASSERT_EQ(buffer.safeWrite(data.data(), 11), 11);
    buffer.reset();
    EXPECT_EQ(buffer.safeDataSize(), 0);
    buffer.forcedSize = 16;
    std::vector<uint8_t> all(16, 0xFF);
    ASSERT_EQ(buffer.safeRead(all.data(), 16), 16);
    EXPECT_EQ(all, std::vector<uint8_t>(16, 0));
}

TEST(CircleBufferTest, SubclassLimitsApply)
{
    class NoRoom : public CCircleBuffer {
    public:
        int freeSpace() override { return 2; }
    } buffer;
    ASSERT_EQ(buffer.allocate(16), 0);
    uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(buffer.safeWrite(data, 3), -1);
    EXPECT_EQ(buffer.safeWrite(data, 2), 2);
}

// One writer and one reader thread move numbered bytes through a small
// buffer in random chunk sizes; every byte must arrive once and in order.
TEST(CircleBufferTest, TwoThreadStressKeepsOrder)
{
    const int capacity = 97;
    const uint32_t total = 2000000;
    CCircleBuffer buffer;
    ASSERT_EQ(buffer.allocate(capacity), 0);

    std::atomic<bool> failed{false};
    std::atomic<bool> abandon{false};
    std::string failure;

    std::thread writer([&] {
        std::mt19937 rng(12345);
        std::uniform_int_distribution<int> size(0, capacity + 8);
        std::vector<uint8_t> chunk(capacity + 8);
        uint32_t next = 0;
        while (next < total && !abandon.load()) {
            int n = size(rng);
            if (static_cast<uint32_t>(n) > total - next)
                n = static_cast<int>(total - next);
            for (int i = 0; i < n; ++i)
                chunk[i] = static_cast<uint8_t>((next + i) % 251);
            int free = buffer.safeFreeSpace();
            int r = buffer.safeWrite(chunk.data(), n);
            if (r == n) {
                next += static_cast<uint32_t>(n);
            } else if (r != -1 || (free > 0 && free >= n)) {
                // Only the writer adds data, so space seen before a write
                // can only have grown.
                failed = true;
                return;
            } else {
                std::this_thread::yield();
            }
        }
    });

    std::mt19937 rng(54321);
    std::uniform_int_distribution<int> size(1, capacity + 8);
    std::vector<uint8_t> out(capacity + 8);
    uint32_t received = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received < total && !failed.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            failure = "timed out";
            break;
        }
        int n = size(rng);
        int r = buffer.safeRead(out.data(), n);
        if (r < 0 || r > n || r > capacity) {
            failure = "read returned " + std::to_string(r) + " for " + std::to_string(n);
            break;
        }
        for (int i = 0; i < r; ++i) {
            if (out[i] != static_cast<uint8_t>((received + i) % 251)) {
                failure = "byte " + std::to_string(received + i) + " out of order";
                break;
            }
        }
        if (!failure.empty())
            break;
        received += static_cast<uint32_t>(r);
        if (r == 0)
            std::this_thread::yield();
    }
    abandon = true;
    writer.join();
    EXPECT_FALSE(failed.load()) << "writer saw a refused write with enough space";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(received, total);
    EXPECT_EQ(buffer.safeDataSize(), 0);
}
