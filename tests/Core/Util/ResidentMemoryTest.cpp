#include "Core/Util/ResidentMemory.h"
#include "Support/ThreadPageFaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#if defined(__linux__)
namespace
{
using Verod::Testing::threadPageFaults;

// Maths functions nothing in this program has called yet, spread over the maths library: the
// first call of each reaches code and tables of its own.
float callUnusedMaths(float x)
{
    return tgammaf(x) + erfcf(x) + lgammaf(x) + j0f(x) + y1f(x) + cbrtf(x) + expm1f(x) + asinhf(x) + atanhf(x * 0.1f);
}

// The audio thread's first call into a library function faults nothing in once the audio's
// code was made resident where the audio was prepared.
TEST(ResidentMemoryTest, AFirstCallIntoTheMathsLibraryFaultsNothingInAfterwards)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer maps its shadow of the memory a thread first reads, and counts it as the
    // thread's faults.
    GTEST_SKIP() << "the sanitizer's shadow memory faults in on first use";
#endif
    Verod::Core::Util::makeAudioCodeResident();
    volatile float argument = 0.7f;
    long faults = -1;
    float result = 0.0f;
    std::thread([&]
    {
        // The thread's own stack is touched first, so only code and tables can fault below.
        volatile unsigned char stack[64 * 1024];
        for (std::size_t at = 0; at < sizeof(stack); at += 512)
            stack[at] = 1;
        const long before = threadPageFaults();
        result = callUnusedMaths(argument);
        faults = threadPageFaults() - before;
    }).join();
    EXPECT_TRUE(std::isfinite(result));
    EXPECT_EQ(faults, 0);
}
} // namespace
#endif
