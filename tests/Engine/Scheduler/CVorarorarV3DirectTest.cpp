/*
 * Drives the scheduler with a mock core whose output can be predicted frame by frame, so most
 * checks compare samples for exact equality with the input signal. A normal cycle asks how many
 * frames are needed, feeds them, runs the due processing steps and then collects the output.
 * Around that cycle the tests cover the one-time pre-processing of a stream's start, flushing its
 * end, setting factors and sync points, and a failed initialisation. The position in the test
 * signal is kept in fed, which must be advanced by hand wherever a test feeds input outside
 * cycle().
 */
#include "Engine/Scheduler/CVorarorarV3Direct.h"

#include "Engine/ResultCodes.h"
#include "Engine/Scheduler/MockCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int k_channels = 2;
constexpr float k_rate = 8000.0f; // block 2048, hops 256

// A scheduler over a mock core, with a long two-channel test signal (right = -left) to feed from.
class Scheduler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The raw pointer is kept beside the scheduler so that tests can read the mock's counters
        // and factors. It is valid for as long as the scheduler lives.
        core = new MockCore(k_channels, k_rate);
        scheduler = std::make_unique<CVorarorarV3Direct>(k_channels, core);
        ASSERT_EQ(scheduler->Init(), k_resultOk);
        left.resize(20000);
        right.resize(20000);
        for (size_t i = 0; i < left.size(); ++i)
        {
            // The sine repeats after about 628 frames, not after a block of 256, and the small
            // sawtooth sets neighbouring frames apart, so a shifted or repeated block does not go
            // unnoticed.
            left[i] = std::sin(0.01f * static_cast<float>(i)) + 0.001f * static_cast<float>(i % 7);
            right[i] = -left[i];
        }
        outLeft.assign(8192, 0.0f);
        outRight.assign(8192, 0.0f);
    }

    // The pointer array is a member and is overwritten by the next call, so two results cannot be
    // held at once. The frames read from here must still lie within the 20000 of the signal.
    float** inputAt(int frame)
    {
        inputPointers[0] = left.data() + frame;
        inputPointers[1] = right.data() + frame;
        return inputPointers;
    }

    float** output()
    {
        outputPointers[0] = outLeft.data();
        outputPointers[1] = outRight.data();
        return outputPointers;
    }

    // One caller cycle: feed what is asked, run the due steps, collect the output.
    int cycle()
    {
        const int needed = scheduler->GetFramesNeeded();
        // The overload with arguments queues input; the one without runs a single step of the
        // core. The step count is asked for after feeding, because it depends on what is queued.
        scheduler->ProcessData(inputAt(fed), needed);
        fed += needed;
        const int steps = scheduler->GetNumOfProcessCalls();
        for (int i = 0; i < steps; ++i)
            scheduler->ProcessData();
        return scheduler->GetProcessedData(output());
    }

    MockCore* core = nullptr; // owned by the scheduler
    std::unique_ptr<CVorarorarV3Direct> scheduler;
    std::vector<float> left, right, outLeft, outRight;
    float* inputPointers[2] = {};
    float* outputPointers[2] = {};
    // Index in the test signal of the next frame to feed. Tests that pre-process set it to the
    // frames already used, so that cycle() carries on from there.
    int fed = 0;
};
} // namespace

TEST_F(Scheduler, StreamsBlocksThroughTheCoreInOrder)
{
    EXPECT_EQ(scheduler->GetFramesNeeded(), core->getSampleSizeIn());
    EXPECT_EQ(scheduler->GetNumOfProcessCalls(), MockCore::k_steps);
    int delivered = 0;
    for (int block = 0; block < 6; ++block)
    {
        const int frames = cycle();
        ASSERT_EQ(frames, 256);
        for (int i = 0; i < frames; ++i)
        {
            // Exact equality is possible because both factors are 1 and the mock has no latency:
            // output frame n is input frame n from the first block on.
            ASSERT_EQ(outLeft[static_cast<size_t>(i)], left[static_cast<size_t>(delivered + i)]) << "frame " << delivered + i;
            ASSERT_EQ(outRight[static_cast<size_t>(i)], right[static_cast<size_t>(delivered + i)]);
        }
        delivered += frames;
    }
}

TEST_F(Scheduler, RefusesFactorsWhilePrimed)
{
    const int preFrames = scheduler->GetPreFramesNeeded();
    scheduler->PreProcessData(inputAt(0), preFrames, output(), 1);
    fed = preFrames;
    float stretch = 1.5f, pitch = 1.0f;
    // Once primed, the scheduler refuses both ways of setting the factors until the first output
    // has been collected.
    EXPECT_EQ(scheduler->SetStretchPitchQFactor(1.5f, pitch, true), k_resultFactorRefused);
    EXPECT_EQ(scheduler->SetStretchQPitchFactor(stretch, 1.0f, true), k_resultFactorRefused);
    // The refusal must come before the core is touched; otherwise core and primed data would
    // disagree.
    EXPECT_EQ(core->getStretchFactor(), 1.0f) << "nothing changed";

    EXPECT_GT(cycle(), 0);
    EXPECT_EQ(scheduler->SetStretchPitchQFactor(1.5f, pitch, true), k_resultOk);
    EXPECT_EQ(core->getStretchFactor(), 1.5f);
}

TEST_F(Scheduler, PreProcessingDeliversTheResampledStartOnce)
{
    const int preFrames = scheduler->GetPreFramesNeeded();
    // The mock asks for two input blocks of 256 frames each.
    ASSERT_EQ(preFrames, 512);
    const int hopOut = core->getHopSizeOut();
    const int written = scheduler->PreProcessData(inputAt(0), preFrames, output(), 1);
    // With an output hop of 256 this gives 254 frames.
    ASSERT_EQ(written, hopOut - 2) << "the resampler's two frames of delay are dropped";
    for (int i = 0; i < written; ++i)
        ASSERT_EQ(outLeft[static_cast<size_t>(i)], left[static_cast<size_t>(i)]) << "frame " << i;
    EXPECT_EQ(core->fillCalls, 2) << "two whole blocks prime the core";

    EXPECT_EQ(scheduler->GetPreFramesNeeded(), 0);
    EXPECT_EQ(scheduler->PreProcessData(inputAt(0), preFrames, output(), 1), 0) << "only once";
    // Pre-filling shares the one-time state with pre-processing, so it too returns 0 and the
    // core's fill count stays at 2.
    EXPECT_EQ(scheduler->PreFillData(inputAt(0), preFrames, output()), 0);
    EXPECT_EQ(core->fillCalls, 2);
}

TEST_F(Scheduler, FirstOutputAfterPreProcessingCrossFadesFromTheRawStart)
{
    const int preFrames = scheduler->GetPreFramesNeeded();
    const int hopOut = core->getHopSizeOut();
    scheduler->PreProcessData(inputAt(0), preFrames, output(), 1);
    fed = preFrames;
    // A quarter of the input hop: 256 >> 2 is 64 frames.
    const int fadeLength = core->getHopSizeIn() >> 2;

    const int frames = cycle();
    // Ensures that the loop below has frames to compare and that the last frame of the fade
    // exists.
    ASSERT_GT(frames, fadeLength);
    // Frame 0 is the fade buffer's first frame, which continues the raw start seamlessly.
    EXPECT_FLOAT_EQ(outLeft[0], left[static_cast<size_t>(hopOut - 2)]);
    // Beyond the fade comes the mock core's own output untouched: the block fed after the
    // pre-processing input, since the mock has no latency to hide.
    for (int i = fadeLength; i < frames; ++i)
        ASSERT_EQ(outLeft[static_cast<size_t>(i)], left[static_cast<size_t>(preFrames + i)]) << "frame " << i;
    // Frame 63 is the last of the fade and must still hold a share of the raw start. Together with
    // the loop above, this pins the fade to exactly 64 frames.
    EXPECT_NE(outLeft[static_cast<size_t>(fadeLength - 1)], left[static_cast<size_t>(preFrames + fadeLength - 1)]);
}

TEST_F(Scheduler, FlushDrainsTheQueuedTailThenStaysDrainedUntilReset)
{
    // One block and 100 frames: the block is processed, the 100 frames wait in the queue.
    scheduler->ProcessData(inputAt(0), 256 + 100);
    for (int i = 0; i < MockCore::k_steps; ++i)
        scheduler->ProcessData();
    ASSERT_EQ(scheduler->GetProcessedData(output()), 256);

    // The queue holds less than a block, so the flush fills it up: 100 queued frames and 156 of
    // silence make the 256 returned.
    ASSERT_EQ(scheduler->FlushBuffer(output()), 256);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(outLeft[static_cast<size_t>(i)], left[static_cast<size_t>(256 + i)]) << "tail frame " << i;
    for (int i = 100; i < 256; ++i)
        ASSERT_EQ(outLeft[static_cast<size_t>(i)], 0.0f) << "silence after the tail";

    // Starts at 1 for the flush already made. The limit turns a flush that never reports its end
    // into a failure instead of a hang.
    int calls = 1;
    while (scheduler->FlushBuffer(output()) >= 0)
        ASSERT_LT(++calls, 100) << "flush never ends";
    // The drained state lasts: repeated calls keep returning -1 and do not start another block.
    EXPECT_EQ(scheduler->FlushBuffer(output()), -1);
    EXPECT_EQ(scheduler->FlushBuffer(output()), -1);

    ASSERT_EQ(scheduler->Reset(), k_resultOk);
    // Reset clears the drained state, so a flush delivers a block again although nothing has been
    // fed since.
    EXPECT_EQ(scheduler->FlushBuffer(output()), 256);
}

// A stream fed again after a flush (a caller that resumes a note it had begun to end) is not
// drained: its new end is flushed afresh, not with what the first flush had left.
TEST_F(Scheduler, InputAfterAFlushIsFlushedAfresh)
{
    ASSERT_EQ(cycle(), 256);
    int calls = 0;
    while (scheduler->FlushBuffer(output()) >= 0)
        ASSERT_LT(++calls, 100) << "flush never ends";

    // One block and 100 frames more: the block is processed, the 100 frames wait in the queue.
    scheduler->ProcessData(inputAt(fed), 256 + 100);
    for (int i = 0; i < MockCore::k_steps; ++i)
        scheduler->ProcessData();
    ASSERT_EQ(scheduler->GetProcessedData(output()), 256);
    // The new audio must start at once, with no silence left over from the first flush in front of
    // it.
    ASSERT_EQ(outLeft[0], left[static_cast<size_t>(fed)]);

    ASSERT_EQ(scheduler->FlushBuffer(output()), 256);
    // fed is still 256 here, because this input bypassed cycle(). The tail therefore starts at
    // signal frame 512.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(outLeft[static_cast<size_t>(i)], left[static_cast<size_t>(fed + 256 + i)]) << "tail frame " << i;
    for (int i = 100; i < 256; ++i)
        ASSERT_EQ(outLeft[static_cast<size_t>(i)], 0.0f) << "silence after the tail";
    // The counter carries on from the first flush, hence the higher limit of 200 for both
    // together.
    while (scheduler->FlushBuffer(output()) >= 0)
        ASSERT_LT(++calls, 200) << "flush never ends";
}

TEST_F(Scheduler, SyncPointsNeedInputAndDistance)
{
    float pitch = 1.0f;
    // The positions are far ahead, so the refusal comes from the missing input and not from the
    // distance.
    EXPECT_EQ(scheduler->SetNextSyncPoint(100000, 100000, pitch, false), k_resultNotAllowed);
    cycle();
    int inPos = 0, outPos = 0;
    scheduler->GetNextMinValidSyncPoint(inPos, outPos);
    // Input and output positions are checked separately: moving either one back by 2048 from the
    // minimum is enough for a refusal.
    EXPECT_EQ(scheduler->SetNextSyncPoint(inPos - 2048, outPos, pitch, false), k_resultInvalidArgument);
    EXPECT_EQ(scheduler->SetNextSyncPoint(inPos, outPos - 2048, pitch, false), k_resultInvalidArgument);
    EXPECT_EQ(scheduler->SetNextSyncPoint(inPos + 4096, outPos + 8192, pitch, false), k_resultOk);
    // Accepting one point does not block the next; another may be set straight away.
    EXPECT_TRUE(scheduler->IsReadyForNextSyncPoint());
}

TEST(SchedulerInit, ReportsACoreThatCannotInitialise)
{
    auto* core = new MockCore(1, 44100.0f);
    // The core's own code, 7, does not reach the caller: Init reports any such failure here as out
    // of memory.
    core->initResult = 7;
    CVorarorarV3Direct scheduler(1, core);
    EXPECT_EQ(scheduler.Init(), k_resultOutOfMemory);
}
