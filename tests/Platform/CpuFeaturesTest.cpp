#include "Platform/CpuFeatures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The kernel's view of the first CPU: the flags it reports are the ones it lets programs use.
std::set<std::string> kernelCpuFlags()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
    {
        if (line.rfind("flags", 0) != 0)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string flag; words >> flag;)
            flags.insert(flag);
        return flags;
    }
    return {};
}

struct FeatureCase
{
    const char* label;
    bool (*check)();
    std::vector<std::string> flags;
};

// A check that answers no on a CPU that has the feature leaves its wide path untested and
// unused; one that answers yes on a CPU without it crashes the program.
TEST(CpuFeatures, AgreeWithTheKernelsFlags)
{
#if ! defined(__x86_64__) || ! defined(__linux__)
    GTEST_SKIP() << "the flags are read from Linux's x86 CPU report";
#else
    const std::set<std::string> flags = kernelCpuFlags();
    ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
    const FeatureCase cases[] = {
        { "AVX2", cpuHasAvx2, { "avx2" } },
        { "AVX2 and FMA", cpuHasAvx2AndFma, { "avx2", "fma" } },
    };
    for (const FeatureCase& feature : cases)
    {
        bool expected = true;
        for (const std::string& flag : feature.flags)
            expected = expected && flags.count(flag) == 1;
        EXPECT_EQ(feature.check(), expected) << feature.label;
    }
#endif
}
} // namespace
