#include "Core/Util/RealtimeWorkerPool.h"
#include "Support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
using Verod::Core::Util::RealtimeWorkerPool;
using Verod::Testing::AudioThreadGuard;

struct Batch
{
    std::array<std::atomic<int>, 128> Runs {};
    std::thread::id Caller;
    std::atomic<bool> RanElsewhere { false };
};

void countRun(void* context, int index)
{
    auto& batch = *static_cast<Batch*>(context);
    batch.Runs[static_cast<size_t>(index)].fetch_add(1);
    if (std::this_thread::get_id() != batch.Caller)
        batch.RanElsewhere = true;
}

// Every job of every batch runs exactly once, however the workers and the caller share them,
// through restarts with other numbers of workers.
TEST(RealtimeWorkerPoolTest, EveryJobRunsOnceWhoeverRunsIt)
{
    RealtimeWorkerPool pool;
    Batch batch;
    batch.Caller = std::this_thread::get_id();
    for (int workers : { 3, 0, 1, 2 })
    {
        pool.start(workers);
        ASSERT_EQ(pool.getNumWorkers(), workers);
        batch.RanElsewhere = false;
        // On a busy machine a worker may sleep through many short batches before it gets a core.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int round = 0; round < 3000 || (workers > 0 && !batch.RanElsewhere && std::chrono::steady_clock::now() < deadline);
             ++round)
        {
            const int count = std::array { 1, 2, 5, 14, 128 }[static_cast<size_t>(round % 5)];
            pool.run(count, &countRun, &batch);
            for (int index = 0; index < 128; ++index)
                ASSERT_EQ(batch.Runs[static_cast<size_t>(index)].exchange(0), index < count ? 1 : 0)
                    << workers << " workers, job " << index << " of " << count;
        }
        EXPECT_EQ(batch.RanElsewhere.load(), workers > 0) << workers << " workers";
    }
}

struct Handover
{
    std::thread::id Caller;
    std::atomic<bool> WorkerRan { false };
};

// The caller holds on to its job until a worker has run the other, which allocates.
void allocateOnAWorker(void* context, int)
{
    auto& handover = *static_cast<Handover*>(context);
    if (std::this_thread::get_id() != handover.Caller)
    {
        auto allocated = std::make_unique<int>(1);
        handover.WorkerRan = allocated != nullptr;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!handover.WorkerRan && std::chrono::steady_clock::now() < deadline)
    {
    }
}

// The workers render audio: the guard watches them while they run jobs, as it watches the
// audio thread.
TEST(RealtimeWorkerPoolTest, TheGuardSeesWhatAWorkerDoesInAJob)
{
    if (!AudioThreadGuard::isAvailable())
        GTEST_SKIP() << AudioThreadGuard::unavailableReason();
    RealtimeWorkerPool pool;
    pool.start(1);
    Handover handover;
    handover.Caller = std::this_thread::get_id();
    AudioThreadGuard::clear();
    pool.run(2, &allocateOnAWorker, &handover);
    ASSERT_TRUE(handover.WorkerRan.load());
    const auto findings = AudioThreadGuard::findings();
    ASSERT_FALSE(findings.empty()) << "the worker's allocation went unseen";
    EXPECT_EQ(findings.front().kind, AudioThreadGuard::Kind::Allocation) << AudioThreadGuard::describeAll();

    // Between jobs, sleeping on the futex is the worker's own business.
    AudioThreadGuard::clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
}
} // namespace
