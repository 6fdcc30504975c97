#include "Core/Util/RealtimeWorkerPool.h"

#include "Core/Util/ResidentMemory.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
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
// How long an idle worker keeps spinning for the next batch before it sleeps: long enough to
// catch the pieces of one block that MIDI events split, short next to any block's period.
constexpr auto k_spinTime = std::chrono::microseconds(200);
// Stack the jobs may reach, touched when a worker starts so they fault no page in.
constexpr std::size_t k_stackTouched = 256 * 1024;

inline void pause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value) noexcept
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation | FUTEX_PRIVATE_FLAG, value,
                   nullptr, nullptr, 0);
}
} // namespace

int RealtimeWorkerPool::defaultWorkerCount()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    int available = static_cast<int>(std::thread::hardware_concurrency());
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0)
        available = CPU_COUNT(&cores);
    return std::clamp(available - 1, 0, k_maxWorkers);
}

RealtimeWorkerPool::~RealtimeWorkerPool() { stop(); }

void RealtimeWorkerPool::start(int count)
{
    count = std::clamp(count, 0, k_maxWorkers);
    if (count == getNumWorkers())
        return;
    stop();
    m_schedulingLearnt = false;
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
    futex(m_generation, FUTEX_WAKE, INT_MAX);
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
    m_job = job;
    m_context = context;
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
        m_job(m_context, static_cast<int>(next));
        m_finished.fetch_add(1, std::memory_order_release);
        word = m_batch.load(std::memory_order_acquire);
    }
}

void RealtimeWorkerPool::wakeWorkers() noexcept { futex(m_generation, FUTEX_WAKE, INT_MAX); }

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
    auto idleSince = std::chrono::steady_clock::now();
    while (!m_stopping.load(std::memory_order_relaxed))
    {
        const auto generation = m_generation.load(std::memory_order_acquire);
        if (generation != seen)
        {
            seen = generation;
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
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        // Spinning on the caller's core would only take its time: sleep at once there.
        if (std::chrono::steady_clock::now() - idleSince < k_spinTime && !sharesCallersCore())
        {
            for (int i = 0; i < 64; ++i)
                pause();
            continue;
        }
        // Announced before the last look at the generation, so run either sees a sleeper to wake
        // or this worker sees the new generation; the futex itself refuses to sleep on a stale one.
        m_sleepers.fetch_add(1);
        if (m_generation.load() == seen && !m_stopping.load())
            futex(m_generation, FUTEX_WAIT, seen);
        m_sleepers.fetch_sub(1);
        idleSince = std::chrono::steady_clock::now();
    }
}
} // namespace Verod::Core::Util
