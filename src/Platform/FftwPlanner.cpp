#include "Platform/FftwPlanner.h"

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
