#include "Core/Util/RealtimeWorkerPool.h"

#include "Core/Util/Futex.h"
#include "Core/Util/ResidentMemory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// A worker is audio work while it runs a batch's jobs. Tests that watch the audio thread define
// these to watch the workers too; elsewhere they do nothing.
extern "C" __attribute__((weak)) void verod_realtime_work_begin() {}
extern "C" __attribute__((weak)) void verod_realtime_work_end() {}

namespace Verod::Core::Util
{
namespace
{
// The longest an idle worker spins for the next batch before it sleeps: long enough to catch
// the pieces of one block that MIDI events split, short next to any block's period.
constexpr auto k_spinTime = std::chrono::microseconds(200);
// The least it spins when batches come close together: a batch already published while the
// worker finished its last one is measured as no gap at all.
constexpr auto k_minimumSpin = std::chrono::microseconds(10);
// MXCSR's sticky exception flags: each thread keeps its own, only the control bits are shared.
constexpr std::uint32_t k_exceptionFlags = 0x3f;
// Stack the jobs may reach, touched when a worker starts so they fault no page in.
constexpr std::size_t k_stackTouched = 256 * 1024;

inline void pause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// The thread's floating-point mode: rounding, flush-to-zero and denormals-are-zero.
std::uint32_t floatMode() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    return _mm_getcsr() & ~k_exceptionFlags;
#elif defined(__aarch64__)
    return static_cast<std::uint32_t>(__builtin_aarch64_get_fpcr());
#else
    return 0;
#endif
}

void setFloatMode([[maybe_unused]] std::uint32_t mode) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr((_mm_getcsr() & k_exceptionFlags) | mode);
#elif defined(__aarch64__)
    __builtin_aarch64_set_fpcr(mode);
#endif
}

std::int64_t nanosecondsNow() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The gap that followed the last batch of each job function a worker ran: batches of one kind
// tend to be followed alike (a block's pieces closely, its last batch by the next block).
class GapMemory
{
public:
    void remember(RealtimeWorkerPool::Job job, std::chrono::nanoseconds gap) noexcept
    {
        for (auto& entry : m_entries)
            if (entry.Function == job)
            {
                entry.Gap = gap;
                return;
            }
        m_entries[m_next] = { job, gap };
        m_next = (m_next + 1) % m_entries.size();
    }
    // No gap for a job not seen yet: its batches may well come close together.
    std::chrono::nanoseconds recall(RealtimeWorkerPool::Job job) const noexcept
    {
        for (const auto& entry : m_entries)
            if (entry.Function == job)
                return entry.Gap;
        return std::chrono::nanoseconds(0);
    }

private:
    struct Entry
    {
        RealtimeWorkerPool::Job Function = nullptr;
        std::chrono::nanoseconds Gap { 0 };
    };
    std::array<Entry, 4> m_entries {};
    std::size_t m_next = 0;
};

int allowedCores() noexcept
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0)
        return CPU_COUNT(&cores);
    return static_cast<int>(std::thread::hardware_concurrency());
}

} // namespace

int RealtimeWorkerPool::defaultWorkerCount() { return std::clamp(allowedCores() - 1, 0, k_maxWorkers); }

bool RealtimeWorkerPool::coresToSpareForSpinning(int allowedCores, int workers) noexcept
{
    // One core for the audio thread, one for each worker and one for an audio server's thread.
    return allowedCores > workers + 2;
}

std::chrono::nanoseconds RealtimeWorkerPool::spinTimeAfter(std::chrono::nanoseconds gap) noexcept
{
    if (gap >= k_spinTime)
        return std::chrono::nanoseconds(0);
    return std::clamp<std::chrono::nanoseconds>(2 * gap, k_minimumSpin, k_spinTime);
}

RealtimeWorkerPool::~RealtimeWorkerPool() { stop(); }

void RealtimeWorkerPool::start(int count)
{
    count = std::clamp(count, 0, k_maxWorkers);
    if (count == getNumWorkers())
        return;
    stop();
    m_schedulingLearnt = false;
    m_spinWhileIdle = coresToSpareForSpinning(allowedCores(), count);
    m_workers.reserve(static_cast<std::size_t>(count));
    // Taken here, so a batch published before a worker gets going is not mistaken for an old one.
    const auto generation = m_generation.load();
    for (int worker = 0; worker < count; ++worker)
        m_workers.emplace_back([this, generation] { workerLoop(generation); });
}

void RealtimeWorkerPool::stop()
{
    join();
    if (m_workers.empty())
        return;
    m_stopping.store(true);
    // A new generation, so a worker about to sleep on the old one does not.
    m_generation.fetch_add(1);
    Util::futexWake(m_generation);
    for (auto& worker : m_workers)
        worker.join();
    m_workers.clear();
    m_stopping.store(false);
}

void RealtimeWorkerPool::run(int count, Job job, void* context) noexcept
{
    join();
    if (count <= 0)
        return;
    if (m_workers.empty() || count == 1)
    {
        for (int index = 0; index < count; ++index)
            job(context, index);
        return;
    }
    m_callerCore.store(sched_getcpu(), std::memory_order_relaxed);
    finish(publish(count, job, context), count);
}

void RealtimeWorkerPool::launch(int count, Job job, void* context) noexcept
{
    join();
    if (count <= 0)
        return;
    if (m_workers.empty())
    {
        for (int index = 0; index < count; ++index)
            job(context, index);
        return;
    }
    // The caller is leaving: a worker on its core may take a job now.
    m_callerCore.store(-1, std::memory_order_relaxed);
    m_launchedGeneration = publish(count, job, context);
    m_launchedCount = count;
}

void RealtimeWorkerPool::join() noexcept
{
    if (m_launchedCount == 0)
        return;
    m_callerCore.store(sched_getcpu(), std::memory_order_relaxed);
    finish(m_launchedGeneration, m_launchedCount);
    m_launchedCount = 0;
}

std::uint32_t RealtimeWorkerPool::publish(int count, Job job, void* context) noexcept
{
    if (!m_schedulingLearnt)
        adoptSchedulingOfCaller();
    m_job.store(job, std::memory_order_relaxed);
    m_context = context;
    m_floatMode.store(floatMode(), std::memory_order_relaxed);
    m_publishedAt.store(nanosecondsNow(), std::memory_order_relaxed);
    m_finished.store(0, std::memory_order_relaxed);
    // Only this thread and stop (never during a batch) move the generation.
    const std::uint32_t generation = m_generation.load(std::memory_order_relaxed) + 1;
    m_batch.store((static_cast<std::uint64_t>(generation) << 32) | (static_cast<std::uint64_t>(count) << 16));
    m_generation.store(generation);
    if (m_sleepers.load() > 0)
        wakeWorkers();
    return generation;
}

void RealtimeWorkerPool::finish(std::uint32_t generation, int count) noexcept
{
    work(generation, false);
    // Every job is claimed: what is left runs on threads that are already running it.
    while (m_finished.load(std::memory_order_acquire) < count)
    {
        m_callerCore.store(sched_getcpu(), std::memory_order_relaxed);
        pause();
    }
}

bool RealtimeWorkerPool::sharesCallersCore() const noexcept
{
    const int core = sched_getcpu();
    return core >= 0 && core == m_callerCore.load(std::memory_order_relaxed);
}

bool RealtimeWorkerPool::work(std::uint32_t generation, bool worker) noexcept
{
    auto word = m_batch.load(std::memory_order_acquire);
    for (;;)
    {
        if (static_cast<std::uint32_t>(word >> 32) != generation)
            return true;
        const auto count = (word >> 16) & k_fieldMask;
        const auto next = word & k_fieldMask;
        if (next >= count)
            return true;
        if (worker && sharesCallersCore())
            return false;
        if (!m_batch.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The caller's mode, so a job's bits never depend on the thread that ran it.
        if (worker)
        {
            const auto mode = m_floatMode.load(std::memory_order_relaxed);
            if (mode != floatMode())
                setFloatMode(mode);
        }
        m_job.load(std::memory_order_relaxed)(m_context, static_cast<int>(next));
        m_finished.fetch_add(1, std::memory_order_release);
        word = m_batch.load(std::memory_order_acquire);
    }
}

void RealtimeWorkerPool::wakeWorkers() noexcept { Util::futexWake(m_generation); }

void RealtimeWorkerPool::adoptSchedulingOfCaller() noexcept
{
    // Plain system calls that only read this thread's settings; once per start.
    sched_param parameters {};
    const int policy = sched_getscheduler(0);
    if (policy >= 0 && sched_getparam(0, &parameters) == 0)
    {
        m_policy.store(policy, std::memory_order_relaxed);
        m_priority.store(parameters.sched_priority, std::memory_order_relaxed);
        m_schedulingVersion.fetch_add(1, std::memory_order_release);
    }
    m_schedulingLearnt = true;
}

void RealtimeWorkerPool::applyScheduling() noexcept
{
    const int policy = m_policy.load(std::memory_order_relaxed);
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return;
    sched_param parameters {};
    parameters.sched_priority = m_priority.load(std::memory_order_relaxed);
    // Refused without the right to real-time scheduling: the worker stays a normal thread.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

void RealtimeWorkerPool::workerLoop(std::uint32_t seen)
{
    Util::touchStack<k_stackTouched>();
    std::uint32_t schedulingSeen = 0;
    GapMemory gaps;
    Job lastJob = nullptr;
    std::int64_t idleSince = nanosecondsNow();
    std::chrono::nanoseconds spinFor { 0 };
    while (!m_stopping.load(std::memory_order_relaxed))
    {
        const auto generation = m_generation.load(std::memory_order_acquire);
        if (generation != seen)
        {
            seen = generation;
            // Measured against the caller's clock at publishing, so a worker that slept through
            // the gap measures what one that spun would.
            if (lastJob != nullptr)
                gaps.remember(lastJob,
                              std::chrono::nanoseconds(m_publishedAt.load(std::memory_order_relaxed) - idleSince));
            lastJob = m_job.load(std::memory_order_relaxed);
            const auto scheduling = m_schedulingVersion.load(std::memory_order_acquire);
            if (scheduling != schedulingSeen)
            {
                schedulingSeen = scheduling;
                applyScheduling();
            }
            for (;;)
            {
                verod_realtime_work_begin();
                const bool claimedAll = work(generation, true);
                verod_realtime_work_end();
                if (claimedAll || m_stopping.load(std::memory_order_relaxed))
                    break;
                // On the caller's core a job of ours could only run while the caller is
                // pre-empted, and the caller would spin for it: hand the core back until the
                // batch is claimed or the system moves this worker to a core of its own.
                sched_yield();
            }
            idleSince = nanosecondsNow();
            // Spinning takes a core from the audio thread's neighbours: only with cores to spare,
            // and only as long as the gap after this kind of batch was short last time.
            spinFor = m_spinWhileIdle ? spinTimeAfter(gaps.recall(lastJob)) : std::chrono::nanoseconds(0);
            continue;
        }
        // Spinning on the caller's core would only take its time: sleep at once there.
        if (nanosecondsNow() - idleSince < spinFor.count() && !sharesCallersCore())
        {
            for (int i = 0; i < 64; ++i)
                pause();
            continue;
        }
        // Announced before the last look at the generation, so run either sees a sleeper to wake
        // or this worker sees the new generation; the futex itself refuses to sleep on a stale one.
        m_sleepers.fetch_add(1);
        if (m_generation.load() == seen && !m_stopping.load())
            Util::futexWait(m_generation, seen);
        m_sleepers.fetch_sub(1);
        spinFor = std::chrono::nanoseconds(0);
    }
}
} // namespace Verod::Core::Util
