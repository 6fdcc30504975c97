#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// A counter that sees nothing would make every "no allocation" check pass vacuously.
TEST(AllocationCounter, SeesAllocationsMadeInItsScope)
{
    Verod::Testing::AllocationCounter counter;
    auto owned = std::make_unique<int>(3);
    EXPECT_EQ(counter.count(), 1u);
    if (Verod::Testing::AllocationCounter::countsMalloc())
    {
        void* volatile raw = std::malloc(16);
        EXPECT_EQ(counter.count(), 2u);
        std::free(raw);
    }
}
