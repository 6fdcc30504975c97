#include "Platform/FftwPlanner.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace
{
// The set-up, on the first plan of the process, takes about 1,500 small blocks (300 KB) and a
// plan after that up to about 170 (40 KB); where malloc cannot grow its heap, each may take a
// 4 KiB page of its own.
constexpr std::size_t k_plannerSetUpHeadroom = 8u << 20;
constexpr std::size_t k_plannerHeadroom = 1u << 20;
bool s_plannerSetUp = false; // under the planner lock
std::atomic<bool (*)()> s_keptMemoryRelease { nullptr };

bool releaseKeptMemory()
{
    const auto release = s_keptMemoryRelease.load();
    return release != nullptr && release();
}
} // namespace

std::size_t fftwPlannerHeadroom() noexcept { return s_plannerSetUp ? k_plannerHeadroom : k_plannerSetUpHeadroom; }

void noteFftwPlanMade() noexcept { s_plannerSetUp = true; }

void setKeptMemoryRelease(bool (*release)()) noexcept { s_keptMemoryRelease.store(release); }

bool hasMemoryHeadroom(std::size_t bytes)
{
    // Free address space is asked for first: one mapping, never touched, so unmapping it flushes
    // nothing. Writable and private, it is charged where the system limits commitments too.
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED)
    {
        munmap(mapping, bytes);
        return true;
    }
    // Without it, room may still be left in the calling thread's heap, where the planner's
    // blocks come from: blocks below malloc's mapping threshold are taken from there and freed.
    constexpr std::size_t k_block = 16 * 1024;
    void* chain = nullptr; // each block holds the one taken before it
    std::size_t taken = 0;
    bool handedBack = false;
    while (taken < bytes)
    {
        void* block = std::malloc(k_block);
        if (block == nullptr)
        {
            if (handedBack || !releaseKeptMemory())
                break;
            handedBack = true;
            continue;
        }
        *static_cast<void**>(block) = chain;
        chain = block;
        taken += k_block;
    }
    while (chain != nullptr)
    {
        void* next = *static_cast<void**>(chain);
        std::free(chain);
        chain = next;
    }
    return taken >= bytes;
}

std::mutex& fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

void destroyFftwPlans(fftwf_plan& forward, fftwf_plan& inverse)
{
    const std::lock_guard<std::mutex> lock(fftwPlannerLock());
    if (forward != nullptr)
        fftwf_destroy_plan(forward);
    if (inverse != nullptr)
        fftwf_destroy_plan(inverse);
    forward = nullptr;
    inverse = nullptr;
}
