#include "DSP/Blocks/PartitionedConvolution.h"
#include "Support/AudioThreadGuard.h"
#include "Support/RefusedAllocations.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <new>
#include <vector>

namespace
{
enum class Ending
{
    NothingRefused,
    Threw,
    DidNotThrow,
    // FFTW's planner ends the process when one of its own allocations is refused.
    EndedByThePlanner,
    NotRun,
};

struct Outcome
{
    Ending ending = Ending::NotRun;
    long heapLeft = 0; // bytes the construction left in use on the heap
};

// What the heap has handed out and not taken back, in malloc's arenas and in its own mappings.
long heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<long> (info.uordblks + info.hblkhd);
}

// Runs build in a child process of its own with the allocation of this index refused.
Outcome buildRefusing (std::size_t index, const std::function<void()>& build)
{
    int channel[2];
    if (pipe (channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        // FFTW says on the error stream why it ends a child, which leaves no core behind.
        dup2 (open ("/dev/null", O_WRONLY), STDERR_FILENO);
        const rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);
        const long before = heapInUse();
        bool threw = false;
        std::size_t refusals = 0;
        {
            const Verod::Testing::RefusedAllocations only (Verod::Testing::RefusedAllocations::OnlyIndex { index });
            try
            {
                build();
            }
            catch (const std::bad_alloc&)
            {
                threw = true;
            }
            refusals = only.count();
        }
        const long left = heapInUse() - before;
        const auto ending = refusals == 0 ? Ending::NothingRefused : threw ? Ending::Threw : Ending::DidNotThrow;
        const bool told = write (channel[1], &left, sizeof left) == sizeof left;
        _exit (told ? static_cast<int> (ending) : static_cast<int> (Ending::NotRun));
    }
    close (channel[1]);
    Outcome outcome;
    const bool told = child > 0 && read (channel[0], &outcome.heapLeft, sizeof outcome.heapLeft) == sizeof outcome.heapLeft;
    close (channel[0]);
    int status = 0;
    if (child < 0 || waitpid (child, &status, 0) != child)
        return {};
    if (WIFSIGNALED (status))
        outcome.ending = Ending::EndedByThePlanner;
    else if (told && WIFEXITED (status))
        outcome.ending = static_cast<Ending> (WEXITSTATUS (status));
    return outcome;
}
} // namespace

// Each allocation of a construction refused in turn: it throws std::bad_alloc and leaves no more
// on the heap than a construction that succeeds and is destroyed (which leaves a little: freed
// small blocks that malloc caches for the thread count as in use), the FFT plans made before the
// refusal included. Each runs in a child process of its own, as FFTW's planner ends the process
// when one of its own allocations is refused (the headroom check before planning keeps that from
// happening when memory is short): the walk goes from the first allocation on and from the last
// back, each as far as the planner.
TEST (PartitionedConvolution, ARefusedAllocationLeavesNothingBehind)
{
    if (! Verod::Testing::AudioThreadGuard::isAvailable())
        GTEST_SKIP() << Verod::Testing::AudioThreadGuard::unavailableReason();
    // Partitions whose arrays are too large for malloc's per-thread cache.
    std::vector<float> left (1000, 0.25f), right (1000, -0.5f);
    const float* response[] { left.data(), right.data() };
    const std::function<void()> build = [&response] { PartitionedConvolution convolution (response, 2, 1000, 256); };
    // The planner is set up, and this size planned, before the heap is measured.
    build();
    // How many allocations a construction makes: the least index whose refusal refuses nothing.
    std::size_t allocations = 1;
    while (buildRefusing (allocations, build).ending != Ending::NothingRefused)
        allocations *= 2;
    for (std::size_t below = allocations / 2; below + 1 < allocations;)
    {
        const std::size_t middle = (below + allocations) / 2;
        (buildRefusing (middle, build).ending == Ending::NothingRefused ? allocations : below) = middle;
    }
    const auto whole = buildRefusing (allocations, build);
    ASSERT_EQ (whole.ending, Ending::NothingRefused);

    // False once the planner's own allocations are reached.
    int refused = 0;
    const auto refuse = [&] (std::size_t index)
    {
        const auto outcome = buildRefusing (index, build);
        if (outcome.ending == Ending::EndedByThePlanner)
            return false;
        EXPECT_EQ (outcome.ending, Ending::Threw) << "allocation " << index << " of " << allocations;
        EXPECT_LE (outcome.heapLeft, whole.heapLeft) << "allocation " << index << " of " << allocations;
        ++refused;
        return true;
    };
    std::size_t first = 0;
    while (first < allocations && refuse (first))
        ++first;
    for (std::size_t last = allocations; last-- > first && refuse (last);)
    {
    }
    EXPECT_GT (first, 0u) << "allocations before the plans";
    EXPECT_GT (refused, static_cast<int> (first)) << "allocations after the plans";
}
