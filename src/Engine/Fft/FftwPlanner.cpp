/*
 * Hands every caller the same mutex, constructed on the first call.
 */
#include "Engine/Fft/FftwPlanner.h"

std::mutex& fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}
