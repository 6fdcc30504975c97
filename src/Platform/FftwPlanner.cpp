#include "Platform/FftwPlanner.h"

namespace
{
// The set-up, on the first plan of the process, takes about 1,500 small blocks (300 KB) and a
// plan after that up to about 170 (40 KB); where malloc cannot grow its heap, each may take a
// 4 KiB page of its own.
constexpr std::size_t k_plannerSetUpHeadroom = 8u << 20;
constexpr std::size_t k_plannerHeadroom = 1u << 20;
bool s_plannerSetUp = false; // under the planner lock
} // namespace

std::size_t fftwPlannerHeadroom() noexcept { return s_plannerSetUp ? k_plannerHeadroom : k_plannerSetUpHeadroom; }

void noteFftwPlanMade() noexcept { s_plannerSetUp = true; }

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
