#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Verod::Core::Util
{
// A few worker threads that help the audio thread through a batch of independent jobs.
//
// run() publishes a batch; the workers and the calling thread claim its jobs one at a time
// through one atomic word, so the caller never waits for a worker that has not started: it
// takes every job still unclaimed itself and spins only on jobs another thread has claimed and
// not finished. launch() publishes a batch for the workers alone and returns; join() later
// finishes it the same way. A worker that finds itself on the caller's core claims nothing
// and yields: without real-time scheduling the system may put a woken worker there, and the
// caller would then spin for a job whose thread waits behind it for the same core. Which thread
// ran which job is left to chance; callers make the result not depend on it (each job writes
// only its own storage), and a worker runs each job in the caller's floating-point mode
// (rounding, flush-to-zero, denormals-are-zero) as it was when the batch was published.
//
// Threads: start, stop and the destructor on a thread that is not the audio thread, while it
// plays no block; run, launch and join on the audio thread only. None of these three allocates,
// takes a lock or makes a system call that may block: they wake sleeping workers with a futex
// wake, which only marks waiters runnable and returns (on a virtual machine it can still hold the
// caller for milliseconds while the host wakes a sleeping CPU). After a batch a worker sleeps on
// a futex at once, unless the process may run on more cores than the caller, the workers and an
// audio server's thread need: then it spins for the next batch as long as the gap after its
// last batch of the same job was short, at most 200 µs.
class RealtimeWorkerPool
{
public:
    using Job = void (*)(void* context, int index);

    // Workers worth having on this machine: one fewer than the cores this process may run on,
    // at most k_maxWorkers, none on a single core.
    static constexpr int k_maxWorkers = 3;
    static int defaultWorkerCount();
    // Whether idle workers may spin between batches on this many allowed cores.
    static bool coresToSpareForSpinning(int allowedCores, int workers) noexcept;
    // How long an idle worker spins after a batch whose kind was last followed by this gap.
    static std::chrono::nanoseconds spinTimeAfter(std::chrono::nanoseconds gap) noexcept;

    RealtimeWorkerPool() = default;
    ~RealtimeWorkerPool();

    RealtimeWorkerPool(const RealtimeWorkerPool&) = delete;
    RealtimeWorkerPool& operator=(const RealtimeWorkerPool&) = delete;

    // Makes count workers (clamped to 0 .. k_maxWorkers), stopping any there were. A running
    // pool of the same size is kept.
    void start(int count);
    void stop();
    int getNumWorkers() const noexcept { return static_cast<int>(m_workers.size()); }
    // Decided by start from the cores the process may run on then.
    bool spinsWhileIdle() const noexcept { return m_spinWhileIdle; }

    // Runs job(context, i) for every i in 0 .. count - 1 and returns once all have finished.
    // The first call after start also has the workers adopt the caller's scheduling policy
    // and priority, where the system allows it. A launched batch is joined first.
    void run(int count, Job job, void* context) noexcept;
    // Publishes a batch as run does but returns at once: the workers run it while the caller goes
    // on, which must touch nothing the jobs use until join (or the next run or launch) has
    // returned. Without workers the jobs run here, before it returns.
    void launch(int count, Job job, void* context) noexcept;
    // Returns once every job of the launched batch has finished, running those no worker has
    // claimed. Also called by stop, so a batch launched before the audio stopped is finished.
    void join() noexcept;

private:
    // The batch word: generation (high 32 bits), job count (16 bits), next unclaimed job (16).
    static constexpr std::uint64_t k_fieldMask = 0xffff;

    // seen: the generation when the worker was made; it waits for a later one.
    void workerLoop(std::uint32_t seen);
    // Claims and runs jobs of the batch of generation until none is left unclaimed; true then.
    // A worker claims nothing while it runs on the caller's core and answers false.
    bool work(std::uint32_t generation, bool worker) noexcept;
    bool sharesCallersCore() const noexcept;
    void adoptSchedulingOfCaller() noexcept;
    void applyScheduling() noexcept;
    void wakeWorkers() noexcept;
    // Publishes a batch of count jobs; returns its generation.
    std::uint32_t publish(int count, Job job, void* context) noexcept;
    void finish(std::uint32_t generation, int count) noexcept;

    std::vector<std::thread> m_workers;
    std::atomic<bool> m_stopping { false };

    // Written by run before the batch word is published; read by whoever claims a job of it
    // (the job and the time also by idle workers, to learn the gaps between batches).
    std::atomic<Job> m_job { nullptr };
    void* m_context = nullptr;
    std::atomic<std::uint32_t> m_floatMode { 0 };
    std::atomic<std::int64_t> m_publishedAt { 0 };
    // Set by start before the workers are made.
    bool m_spinWhileIdle = false;

    std::atomic<std::uint64_t> m_batch { 0 };
    std::atomic<int> m_finished { 0 };
    // The generation the workers sleep on (a futex word); mirrors the batch word's.
    std::atomic<std::uint32_t> m_generation { 0 };
    std::atomic<int> m_sleepers { 0 };
    // The core the caller of run last ran on, -1 before the first batch.
    std::atomic<int> m_callerCore { -1 };
    // The launched batch not joined yet: its generation and job count (0 when none).
    std::uint32_t m_launchedGeneration = 0;
    int m_launchedCount = 0;

    // The caller's scheduling, learnt on the first batch after start and taken on by each
    // worker before its next batch.
    bool m_schedulingLearnt = false;
    std::atomic<int> m_policy { -1 };
    std::atomic<int> m_priority { 0 };
    std::atomic<std::uint32_t> m_schedulingVersion { 0 };
};
} // namespace Verod::Core::Util
