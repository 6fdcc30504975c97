#include "Engine/Memory/vezAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
void* refuse(int, vezAlloc::MemoryAlignment_t)
{
    return nullptr;
}

void* refuseRealloc(void*, int, vezAlloc::MemoryAlignment_t)
{
    return nullptr;
}

// Installs allocation functions for one test and restores the defaults afterwards.
class ScopedAllocatorFunctions
{
public:
    explicit ScopedAllocatorFunctions(const vezAllocator::Functions& f) : m_previous(vezAllocator::setFunctions(f)) {}
    ~ScopedAllocatorFunctions() { vezAllocator::setFunctions(m_previous); }

private:
    vezAllocator::Functions m_previous;
};
} // namespace

TEST(vezAllocator, CountsEveryRequestedByteAndNeverDecreases)
{
    const auto before = vezAllocator::m_lByteCounter.load();
    void* p = vezAllocator::malloc(100, 8);
    ASSERT_NE(p, nullptr);
    vezAllocator::free(p);
    EXPECT_EQ(vezAllocator::m_lByteCounter.load() - before, 100);
}

TEST(vezAllocator, ExhaustionThrowsInsteadOfReturningNull)
{
    const auto before = vezAllocator::m_lByteCounter.load();
    {
        ScopedAllocatorFunctions refusing({&refuse, &vezAllocator::defaultRealloc, &vezAllocator::defaultFree});
        EXPECT_THROW(vezAllocator::malloc(64, 8), std::bad_alloc);
    }
    EXPECT_EQ(vezAllocator::m_lByteCounter.load(), before) << "a refused block is not counted";
}

TEST(vezAllocator, FailedReallocKeepsTheOldBlock)
{
    auto* p = static_cast<unsigned char*>(vezAllocator::malloc(16, 8));
    p[15] = 42;
    {
        ScopedAllocatorFunctions refusing({&vezAllocator::defaultMalloc, &refuseRealloc, &vezAllocator::defaultFree});
        EXPECT_THROW(vezAllocator::realloc(p, 1 << 20, 8), std::bad_alloc);
    }
    EXPECT_EQ(p[15], 42);
    p = static_cast<unsigned char*>(vezAllocator::realloc(p, 32, 8));
    EXPECT_EQ(p[15], 42);
    vezAllocator::free(p);
}
