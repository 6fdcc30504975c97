#pragma once

#if defined(__linux__)
#include <sys/resource.h>

namespace Verod::Testing
{
// Page faults the calling thread has taken so far, minor and major.
inline long threadPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}
} // namespace Verod::Testing
#endif
