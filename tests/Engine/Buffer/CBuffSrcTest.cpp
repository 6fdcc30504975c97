/*
 * Exercises a multichannel frame queue that reads from two places: its own ring, and a caller's
 * arrays attached with SetDataPtr. ReleaseDataPtr moves the unread caller frames into the ring,
 * after which the caller may reuse its arrays, so most tests go through attach, release and read
 * in that order. Frames carry running numbers, which makes a lost, repeated or reordered frame
 * visible by its value. A last test checks the plain sample buffer and its offset pointers.
 */
#include "Engine/Buffer/CBuffSrc.h"
#include "Engine/Buffer/CTBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{
// Two channels of frames numbered from start (the second channel negated), as caller arrays.
struct Frames
{
    // The pointers refer to this object's own vectors, so a copied Frames would still point into
    // the original; the tests use each one in place.
    Frames(int count, float start)
        : left(static_cast<size_t>(count)), right(static_cast<size_t>(count))
    {
        std::iota(left.begin(), left.end(), start);
        for (int i = 0; i < count; ++i)
            right[static_cast<size_t>(i)] = -left[static_cast<size_t>(i)];
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    std::vector<float> left, right;
    float* pointers[2];
};

// Reads frames as a consuming read or, with consume false, as a peek. A refused read gives an
// empty vector, so callers can tell it from real data by size. The negated second channel shows
// whether both channels were read from the same position.
std::vector<float> take(CBuffSrc& queue, int frames, bool consume = true)
{
    Frames out(frames, 0.0f);
    const bool ok = consume ? queue.GetBlockPostIncrement(out.pointers, frames) : queue.GetBlock(out.pointers, frames);
    if (!ok)
        return {};
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(out.right[static_cast<size_t>(i)], -out.left[static_cast<size_t>(i)]) << "channels out of step";
    return out.left;
}
} // namespace

// The rings hold exactly the capacity, whatever it is, so their ends fall anywhere: a queue kept
// full in uneven steps must hand every frame back once, in order, across many wraps.
TEST(CBuffSrc, ARingOfAnyCapacityHoldsExactlyItAndKeepsOrderAcrossItsEnd)
{
    for (const int capacity : {1, 7, 1000, 1025})
    {
        CBuffSrc queue;
        queue.Init(2, capacity, 0, true);
        EXPECT_EQ(queue.GetRingSize(), capacity);
        // Floats count these frames exactly: 40 rounds of at most 1025 frames stay far below 2^24.
        float next = 0.0f;
        float expected = 0.0f;
        // Steps of 1 .. capacity frames; the queue is filled to its capacity before every read.
        for (int round = 0; round < 40; ++round)
        {
            // The room is whatever the last read took, so the write position moves unevenly. For a
            // capacity of 7 the reads are 1, 6, 4, 2, 7, 5, 3 frames and then repeat.
            const int room = capacity - queue.GetSamplesBuffered();
            Frames data(room, next);
            queue.SetDataPtr(data.pointers, room);
            ASSERT_TRUE(queue.ReleaseDataPtr()) << capacity;
            next += static_cast<float>(room);
            const int frames = 1 + (round * 5) % capacity;
            const auto got = take(queue, frames);
            ASSERT_EQ(got.size(), static_cast<size_t>(frames)) << capacity;
            for (const float value : got)
                ASSERT_EQ(value, expected++) << "capacity " << capacity << ", round " << round;
        }
    }
}

TEST(CBuffSrc, ReadsRingFramesBeforeCallerFrames)
{
    CBuffSrc queue;
    queue.Init(2, 16, 0, true);
    Frames first(3, 100.0f);
    queue.SetDataPtr(first.pointers, 3);
    ASSERT_TRUE(queue.ReleaseDataPtr());

    // These frames are attached but not released, so the 8 available are 3 in the ring and 5 still
    // in the caller's arrays.
    Frames second(5, 200.0f);
    queue.SetDataPtr(second.pointers, 5);
    EXPECT_EQ(queue.GetSamplesBuffered(), 8);
    EXPECT_TRUE(take(queue, 9, false).empty()) << "a request beyond what is available fails";
    EXPECT_EQ(queue.GetSamplesBuffered(), 8) << "and moves nothing";
    EXPECT_EQ(take(queue, 8), (std::vector<float>{100, 101, 102, 200, 201, 202, 203, 204}));
}

TEST(CBuffSrc, ReleaseSavesOnlyTheUnreadCallerFrames)
{
    CBuffSrc queue;
    queue.Init(2, 16, 0, true);
    Frames data(10, 0.0f);
    queue.SetDataPtr(data.pointers, 10);
    EXPECT_EQ(take(queue, 4), (std::vector<float>{0, 1, 2, 3}));
    ASSERT_TRUE(queue.ReleaseDataPtr());
    data.left.assign(10, -1.0f); // the caller's array is free again
    EXPECT_EQ(queue.GetSamplesBuffered(), 6);
    EXPECT_EQ(take(queue, 6), (std::vector<float>{4, 5, 6, 7, 8, 9}));
}

TEST(CBuffSrc, WritesWrapAroundTheEndOfTheRing)
{
    CBuffSrc queue;
    queue.Init(2, 8, 0, true);
    for (int round = 0; round < 3; ++round)
    {
        // Five frames don't divide a ring of 8: the second write takes positions 5 to 7 and then 0
        // and 1.
        Frames data(5, static_cast<float>(10 * round));
        queue.SetDataPtr(data.pointers, 5);
        ASSERT_TRUE(queue.ReleaseDataPtr());
        const auto got = take(queue, 5);
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got.front(), static_cast<float>(10 * round));
        EXPECT_EQ(got.back(), static_cast<float>(10 * round + 4));
    }
}

TEST(CBuffSrc, ARingFilledToItsFullSizeIsNotEmpty)
{
    CBuffSrc queue;
    queue.Init(2, 8, 0, true);
    Frames data(8, 1.0f);
    queue.SetDataPtr(data.pointers, 8);
    ASSERT_TRUE(queue.ReleaseDataPtr());
    // With the ring exactly full, the read and write positions coincide just as they do when it is
    // empty, so the positions alone can't tell the two apart.
    EXPECT_EQ(queue.GetSamplesBuffered(), 8);
    EXPECT_EQ(take(queue, 8), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(CBuffSrc, RefusesToSaveBeyondItsCapacityAndNeverReadsStaleCallerData)
{
    CBuffSrc queue;
    queue.Init(2, 6, 0, true);
    Frames data(10, 0.0f);
    queue.SetDataPtr(data.pointers, 10);
    // Ten frames don't fit into 6, and the save is all or nothing: no part of them is stored.
    EXPECT_FALSE(queue.ReleaseDataPtr());
    EXPECT_EQ(queue.GetSamplesBuffered(), 10) << "the frames stay attached";

    Frames next(2, 50.0f);
    EXPECT_FALSE(queue.SetDataPtr(nullptr, 2)) << "null data changes nothing";
    EXPECT_EQ(queue.GetSamplesBuffered(), 10);
    ASSERT_TRUE(queue.SetDataPtr(next.pointers, 2));
    EXPECT_EQ(take(queue, 2), (std::vector<float>{50, 51})) << "the new data replaced the unsaved frames";
}

TEST(CBuffSrc, ResetEmptiesAndInitialFillPrimes)
{
    CBuffSrc queue;
    queue.Init(2, 8, 3, true);
    // The third argument of Init queues that many zero frames, readable before any data is
    // attached.
    EXPECT_EQ(take(queue, 3), (std::vector<float>{0, 0, 0}));
    Frames data(4, 1.0f);
    queue.SetDataPtr(data.pointers, 4);
    // The attached but unreleased frames have to go as well, not just those in the ring.
    queue.Reset(false);
    EXPECT_EQ(queue.GetSamplesBuffered(), 0);
    queue.Reset(true);
    EXPECT_EQ(queue.GetNumChannels(), 0);
    EXPECT_EQ(queue.GetSamplesBuffered(), 0);
}

TEST(CTBuffer, OffsetPointersAddressTheSameRows)
{
    CTBuffer<float> buffer;
    buffer.initialize(3, 16, true);
    EXPECT_EQ(buffer.GetDataPtr()[2][15], 0.0f);
    buffer.GetDataPtr()[1][5] = 7.0f;
    float** offset = buffer.GetOffsetPtr(4);
    // Each offset row starts 4 samples in, so its index 1 is sample 5 of the same storage.
    EXPECT_EQ(offset[1][1], 7.0f);
    buffer.initialize(1, 4, true);
    EXPECT_EQ(buffer.GetNumChannels(), 1);
    EXPECT_EQ(buffer.GetLength(), 4);
}
