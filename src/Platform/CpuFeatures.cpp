/*
 * Both public checks read one stored result, which the first call to either fills in and later
 * calls reuse.
 */
#include "Platform/CpuFeatures.h"

namespace
{
struct Features
{
    bool avx2 = false;
    bool fma = false;
};

Features detect()
{
    // Both flags start false, so a build that skips the block below reports neither feature.
    Features features;
#if defined(__x86_64__) && defined(__GNUC__)
    // libgcc's check includes the operating system's support for the wide registers.
    __builtin_cpu_init();
    features.avx2 = __builtin_cpu_supports("avx2") != 0;
    features.fma = __builtin_cpu_supports("fma") != 0;
#endif
    return features;
}

const Features& features()
{
    static const Features detected = detect();
    return detected;
}
} // namespace

bool cpuHasAvx2()
{
    return features().avx2;
}

bool cpuHasAvx2AndFma()
{
    return features().avx2 && features().fma;
}
