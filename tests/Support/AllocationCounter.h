#pragma once

#include <cstddef>

namespace Verod::Testing
{
// Counts heap allocations made on the current thread while an instance is alive, through the
// audio-thread guard's heap wrappers (Support/AudioThreadGuard.h): every form of
// global operator new, and malloc, calloc and realloc in builds without a sanitizer (the
// sanitizers own those symbols). Link verod_test_support and wrap the calls that must not
// allocate:
//
//     Verod::Testing::AllocationCounter counter;
//     processor.process(block);
//     EXPECT_EQ(counter.count(), 0u);
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations on this thread since this counter was made.
    std::size_t count() const;

    // True when malloc-family calls are counted too, not only operator new.
    static bool countsMalloc();

private:
    std::size_t m_start;
};
} // namespace Verod::Testing
