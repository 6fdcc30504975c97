#include "Core/Util/RealtimeWorkerPool.h"
#include "Support/AudioThreadGuard.h"
#include "Support/ThreadSleep.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <cstring>
#include <vector>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// Waits, sleeping, until a thread other than the caller has run a job of the batch: a sleeping
// caller leaves its core to the workers, wherever the system put them.
bool waitForAWorker(const std::atomic<bool>& workerRan)
{
    // Only a safety net: with the caller asleep a worker gets a core within milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!workerRan.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return workerRan.load();
}

// Every job of every batch runs exactly once, however the workers and the caller share them,
// through restarts with other numbers of workers; and the workers do take jobs. Whether they
// take any of a batch the caller runs is up to the system (a worker on the caller's core leaves
// them to it), so that is seen on a launched batch, while the caller sleeps.
TEST(RealtimeWorkerPoolTest, EveryJobRunsOnceWhoeverRunsIt)
{
    RealtimeWorkerPool pool;
    Batch batch;
    batch.Caller = std::this_thread::get_id();
    for (int workers : { 3, 0, 1, 2 })
    {
        pool.start(workers);
        ASSERT_EQ(pool.getNumWorkers(), workers);
        for (int round = 0; round < 3000; ++round)
        {
            const int count = std::array { 1, 2, 5, 14, 128 }[static_cast<size_t>(round % 5)];
            pool.run(count, &countRun, &batch);
            for (int index = 0; index < 128; ++index)
                ASSERT_EQ(batch.Runs[static_cast<size_t>(index)].exchange(0), index < count ? 1 : 0)
                    << workers << " workers, job " << index << " of " << count;
        }
        batch.RanElsewhere = false;
        pool.launch(128, &countRun, &batch);
        if (workers > 0)
        {
            EXPECT_TRUE(waitForAWorker(batch.RanElsewhere)) << workers << " workers";
        }
        pool.join();
        for (int index = 0; index < 128; ++index)
            ASSERT_EQ(batch.Runs[static_cast<size_t>(index)].exchange(0), 1) << workers << " workers, launched job " << index;
        EXPECT_EQ(batch.RanElsewhere.load(), workers > 0) << workers << " workers";
    }
}

void countRunForAWhile(void* context, int index);

// A launched batch runs on the workers while the caller goes on; whatever ends it (a join, the
// next run or launch, or stopping the pool) every job has run exactly once by then. Without
// workers the launch runs the jobs itself.
TEST(RealtimeWorkerPoolTest, ALaunchedBatchRunsWhileTheCallerGoesOn)
{
    enum class End
    {
        Join,
        Run,
        Launch,
        Stop
    };
    RealtimeWorkerPool pool;
    Batch batch;
    Batch next;
    batch.Caller = next.Caller = std::this_thread::get_id();
    for (int workers : { 0, 1, 3 })
        for (const End end : { End::Join, End::Run, End::Launch, End::Stop })
            for (int count : { 1, 14, 128 })
            {
                pool.start(workers);
                batch.RanElsewhere = false;
                pool.launch(count, &countRunForAWhile, &batch);
                if (workers == 0)
                {
                    for (int index = 0; index < count; ++index)
                        ASSERT_EQ(batch.Runs[static_cast<size_t>(index)].load(), 1) << "no workers: run at once";
                }
                else if (end == End::Join)
                {
                    // Nobody joins yet: the workers take the jobs on their own.
                    ASSERT_TRUE(waitForAWorker(batch.RanElsewhere)) << workers << " workers, " << count << " jobs";
                }
                switch (end)
                {
                case End::Join: pool.join(); break;
                case End::Run: pool.run(5, &countRun, &next); break;
                case End::Launch:
                    pool.launch(5, &countRun, &next);
                    pool.join();
                    break;
                case End::Stop: pool.stop(); break;
                }
                for (int index = 0; index < 128; ++index)
                    ASSERT_EQ(batch.Runs[static_cast<size_t>(index)].exchange(0), index < count ? 1 : 0)
                        << workers << " workers, end " << static_cast<int>(end) << ", job " << index << " of " << count;
                for (int index = 0; index < 128; ++index)
                    ASSERT_EQ(next.Runs[static_cast<size_t>(index)].exchange(0),
                              (end == End::Run || end == End::Launch) && index < 5 ? 1 : 0)
                        << workers << " workers, end " << static_cast<int>(end) << ", next batch's job " << index;
            }
}

void countRunForAWhile(void* context, int index)
{
    countRun(context, index);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (std::chrono::steady_clock::now() < until)
    {
    }
}

// Puts the calling thread, and the threads it makes, on the first `count` cores it may run on,
// starting with the one it runs on.
struct OnCores
{
    explicit OnCores(int count)
    {
        sched_getaffinity(0, sizeof(m_before), &m_before);
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        CPU_SET(sched_getcpu(), &chosen);
        for (int core = 0; core < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++core)
            if (CPU_ISSET(core, &m_before))
                CPU_SET(core, &chosen);
        m_pinned = CPU_COUNT(&chosen) == count && sched_setaffinity(0, sizeof(chosen), &chosen) == 0;
    }
    ~OnCores() { sched_setaffinity(0, sizeof(m_before), &m_before); }
    bool m_pinned = false;
    cpu_set_t m_before {};
};

struct OnOneCore : OnCores
{
    OnOneCore() : OnCores(1) {}
};

// Without real-time scheduling the system may wake a worker on the caller's core, where a job
// it claimed could run only while the caller is pre-empted, and the caller would spin for it.
// With every thread on one core, the caller runs every job itself.
TEST(RealtimeWorkerPoolTest, WorkersOnTheCallersCoreLeaveItTheJobs)
{
    const OnOneCore pinned;
    ASSERT_TRUE(pinned.m_pinned);
    RealtimeWorkerPool pool;
    pool.start(2);
    Batch batch;
    batch.Caller = std::this_thread::get_id();
    for (int round = 0; round < 300; ++round)
    {
        pool.run(8, &countRunForAWhile, &batch);
        for (int index = 0; index < 8; ++index)
            ASSERT_EQ(batch.Runs[static_cast<size_t>(index)].exchange(0), 1) << "round " << round << ", job " << index;
    }
    EXPECT_FALSE(batch.RanElsewhere.load());
}

// Idle workers spin for the next batch only beside cores enough for the audio thread, every
// worker and an audio server's thread; and only as long as the gap after a batch warrants.
TEST(RealtimeWorkerPoolTest, WorkersSpinOnlyWithCoresToSpareAndGapsThatAreShort)
{
    struct Case
    {
        int cores;
        int workers;
        bool spins;
    };
    for (const auto& c : { Case { 2, 1, false }, Case { 3, 1, false }, Case { 4, 1, true }, Case { 4, 3, false }, Case { 5, 3, false },
                           Case { 6, 3, true }, Case { 8, 3, true } })
        EXPECT_EQ(RealtimeWorkerPool::coresToSpareForSpinning(c.cores, c.workers), c.spins)
            << c.cores << " cores, " << c.workers << " workers";

    {
        const OnCores two(2);
        if (two.m_pinned)
        {
            RealtimeWorkerPool pool;
            pool.start(RealtimeWorkerPool::defaultWorkerCount());
            EXPECT_EQ(pool.getNumWorkers(), 1);
            EXPECT_FALSE(pool.spinsWhileIdle()) << "a pool on two allowed cores";
        }
    }

    using std::chrono::microseconds;
    struct Gap
    {
        microseconds gap;
        microseconds spin;
    };
    for (const auto& c : { Gap { microseconds(0), microseconds(10) }, Gap { microseconds(30), microseconds(60) },
                           Gap { microseconds(150), microseconds(200) }, Gap { microseconds(200), microseconds(0) },
                           Gap { microseconds(2667), microseconds(0) } })
        EXPECT_EQ(RealtimeWorkerPool::spinTimeAfter(c.gap), c.spin) << "after a gap of " << c.gap.count() << " us";
}

// A slowly decaying tone in floats: it passes through denormals long before it reaches zero.
void decayingTone(std::vector<float>& tone)
{
    float level = 1.0f;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        level *= 0.995f;
        tone[i] = level * (i % 2 == 0 ? 0.75f : -0.5f);
    }
}

struct TonePair
{
    std::thread::id Caller;
    std::atomic<bool> WorkerRan { false };
    std::vector<float> OnWorker = std::vector<float>(30000);
};

void toneOnAWorker(void* context, int)
{
    auto& pair = *static_cast<TonePair*>(context);
    decayingTone(pair.OnWorker);
    pair.WorkerRan = std::this_thread::get_id() != pair.Caller;
}

#if defined(__x86_64__) || defined(__i386__)
// A host's audio thread may flush denormals to zero; a job run on a worker gives the bits it
// gives on that thread.
TEST(RealtimeWorkerPoolTest, AWorkerRunsJobsInTheCallersFloatingPointMode)
{
    constexpr unsigned k_flushModes = 0x8040; // flush-to-zero and denormals-are-zero
    const unsigned before = _mm_getcsr();
    RealtimeWorkerPool pool;
    pool.start(1);
    TonePair pair;
    pair.Caller = std::this_thread::get_id();
    std::vector<float> onCaller(pair.OnWorker.size());
    _mm_setcsr(before | k_flushModes);
    decayingTone(onCaller);
    // The mode is taken when the batch is published; the caller's own may change afterwards.
    pool.launch(1, &toneOnAWorker, &pair);
    _mm_setcsr(before);
    ASSERT_TRUE(waitForAWorker(pair.WorkerRan));
    pool.join();
    size_t differing = 0;
    for (size_t i = 0; i < onCaller.size(); ++i)
        differing += std::memcmp(&onCaller[i], &pair.OnWorker[i], sizeof(float)) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << onCaller.size() << " samples";
    std::vector<float> unflushed(onCaller.size());
    decayingTone(unflushed);
    EXPECT_NE(std::memcmp(unflushed.data(), onCaller.data(), unflushed.size() * sizeof(float)), 0)
        << "the tone must pass through denormals";
}
#endif

struct Handover
{
    std::thread::id Caller;
    std::atomic<pid_t> Worker { 0 };
    std::atomic<bool> WorkerRan { false };
};

void allocateOnAWorker(void* context, int)
{
    auto& handover = *static_cast<Handover*>(context);
    auto allocated = std::make_unique<int>(1);
    handover.Worker = Verod::Testing::currentThreadId();
    handover.WorkerRan = allocated != nullptr && std::this_thread::get_id() != handover.Caller;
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
    pool.launch(1, &allocateOnAWorker, &handover);
    ASSERT_TRUE(waitForAWorker(handover.WorkerRan));
    pool.join();
    // Between jobs, sleeping on the futex is the worker's own business: once it sleeps there, the
    // guard has seen its job's allocation and free, and nothing else.
    ASSERT_TRUE(Verod::Testing::waitUntilSleepsOnFutex(handover.Worker.load()));
    const auto findings = AudioThreadGuard::findings();
    ASSERT_FALSE(findings.empty()) << "the worker's allocation went unseen";
    EXPECT_EQ(findings.front().kind, AudioThreadGuard::Kind::Allocation) << AudioThreadGuard::describeAll();
    for (const auto& finding : findings)
        EXPECT_TRUE(finding.kind == AudioThreadGuard::Kind::Allocation || finding.kind == AudioThreadGuard::Kind::Free)
            << AudioThreadGuard::describeAll();
}
} // namespace
