#include "Engine/Memory/vezAllocator.h"
#include "Platform/FftwPlanner.h"

#include "Support/ThreadPageFaults.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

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

// A size below zero asks the system for more than it has; one that overflowed int on its way
// here (600 M floats and a header) would otherwise get a small block the caller overruns. An
// object's size comes as it is: past INT_MAX it would lose its top bits on the way to int
// (2^32 + 16 bytes to 16), and near SIZE_MAX it would turn negative.
TEST(vezAllocator, NegativeAndOverflowedSizesAreRefused)
{
    const int overflowed = static_cast<int>(static_cast<std::uint32_t>(600'000'000u * 4u + 64u));
    ASSERT_LT(overflowed, 0);
    const std::vector<std::int64_t> intSizes { -16, overflowed, std::numeric_limits<int>::min() };
    const std::vector<std::int64_t> objectSizes { (std::int64_t { 1 } << 32) + 16, std::int64_t { 1 } << 32,
                                                  std::int64_t { std::numeric_limits<int>::max() } + 1,
                                                  -16 /* SIZE_MAX - 15 */ };
    struct Case
    {
        const char* label;
        void* (*request)(void* old, std::int64_t size);
        bool withOldBlock;
        const std::vector<std::int64_t>& sizes;
    };
    const Case cases[] = {
        { "malloc", [](void*, std::int64_t size) { return vezAllocator::malloc(static_cast<int>(size), 8); }, false, intSizes },
        { "zeroed", [](void*, std::int64_t size) { return vezAllocator::mallocZeroed(static_cast<int>(size), 8); }, false, intSizes },
        { "untouched", [](void*, std::int64_t size) { return vezAllocator::mallocUntouched(static_cast<int>(size), 8); }, false, intSizes },
        { "realloc of a block", [](void* old, std::int64_t size) { return vezAllocator::realloc(old, static_cast<int>(size), 8); }, true, intSizes },
        { "realloc of null", [](void*, std::int64_t size) { return vezAllocator::realloc(nullptr, static_cast<int>(size), 8); }, false, intSizes },
        { "object", [](void*, std::int64_t size) { return vezAllocatedObject::operator new(static_cast<std::size_t>(size)); }, false, objectSizes },
    };
    for (const auto& c : cases)
        for (const std::int64_t size : c.sizes)
        {
            SCOPED_TRACE(::testing::Message() << c.label << ", size " << size);
            auto* old = c.withOldBlock ? static_cast<unsigned char*>(vezAllocator::malloc(16, 8)) : nullptr;
            if (old != nullptr)
                old[15] = 42;
            const auto counted = vezAllocator::m_lByteCounter.load();
            void* block = nullptr;
            EXPECT_THROW(block = c.request(old, size), std::bad_alloc);
            EXPECT_EQ(block, nullptr);
            EXPECT_EQ(vezAllocator::m_lByteCounter.load(), counted) << "a refused size is not counted";
            if (old != nullptr)
            {
                EXPECT_EQ(old[15], 42) << "the old block stays the caller's";
                vezAllocator::free(old);
            }
            vezAllocator::free(block);
        }
}

// Large blocks are mapped on their own, so that their memory never stays in a thread's malloc
// arena; small ones come from malloc. Either kind keeps its contents across a realloc into the
// other, and every mapping is given up when its block is freed (kept for reuse or unmapped).
TEST(vezAllocator, LargeBlocksAreMappedOnTheirOwn)
{
    struct Case
    {
        const char* label;
        int size;
        int grownSize;
    };
    const Case cases[] = {
        { "small", 1000, 2000 },
        { "small grown past the threshold", 1000, 1 << 20 },
        { "large", 1 << 20, (1 << 20) + 4096 },
        { "large shrunk below the threshold", 1 << 20, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto mappedBefore = vezAllocator::mappedBytes();
        auto* p = static_cast<unsigned char*>(vezAllocator::mallocZeroed(c.size, 8));
        for (int i = 0; i < c.size; i += 997)
            ASSERT_EQ(p[i], 0) << "byte " << i;
        ASSERT_EQ(p[c.size - 1], 0);
        for (int i = 0; i < c.size; ++i)
            p[i] = static_cast<unsigned char>(i * 7);
        p = static_cast<unsigned char*>(vezAllocator::realloc(p, c.grownSize, 8));
        for (int i = 0; i < std::min(c.size, c.grownSize); ++i)
            ASSERT_EQ(p[i], static_cast<unsigned char>(i * 7)) << "byte " << i;
        vezAllocator::free(p);
        EXPECT_EQ(vezAllocator::mappedBytes(), mappedBefore) << "every mapping is undone";
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    void* large = vezAllocator::malloc(1 << 20, 8);
    EXPECT_GE(vezAllocator::mappedBytes(), 1 << 20);
    vezAllocator::free(large);
#endif
    vezAllocator::releaseKeptMappings();
    EXPECT_EQ(vezAllocator::keptBytes(), 0);
}


#if defined(__linux__)
namespace
{
using Verod::Testing::threadPageFaults;

// Page faults taken while writing every page of a block.
long faultsWritingEveryPage(unsigned char* p, int size)
{
    const long before = threadPageFaults();
    for (int i = 0; i < size; i += 4096)
        p[i] = 1;
    p[size - 1] = 1;
    return threadPageFaults() - before;
}
} // namespace

// Engines are built off the audio thread and process on it: every block they get must already be
// backed by memory, or the audio thread's first write to each page faults. Blocks of either kind
// (malloc's, and mapped ones) are fresh from the system here, which calloc alone leaves untouched.
TEST(vezAllocator, BlocksAreResidentWhenHandedOut)
{
    struct Case
    {
        const char* label;
        void* (*allocate)(int, vezAlloc::MemoryAlignment_t);
        int size;
        bool resident;
    };
    const Case cases[] = {
        { "malloc, small", &vezAllocator::malloc, 60 * 1024, true },
        { "malloc, mapped", &vezAllocator::malloc, 4 << 20, true },
        { "zeroed, small", &vezAllocator::mallocZeroed, 60 * 1024, true },
        { "zeroed, mapped", &vezAllocator::mallocZeroed, 4 << 20, true },
        { "untouched, mapped", &vezAllocator::mallocUntouched, 4 << 20, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Many blocks at once, so the small ones reach past whatever the heap had spare.
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 16; ++i)
            blocks.push_back(static_cast<unsigned char*>(c.allocate(c.size, 8)));
        long faults = 0;
        for (auto* p : blocks)
            faults += faultsWritingEveryPage(p, c.size);
        if (c.resident)
        {
            EXPECT_EQ(faults, 0);
        }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        else
        {
            EXPECT_GT(faults, 16 * (c.size / 4096) / 2);
        }
#endif
        for (auto* p : blocks)
            vezAllocator::free(p);
    }
}
#endif

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A freed mapping is kept and serves the next block of its length, so that a voice torn down
// while the instrument plays unmaps nothing. What comes back must read as a fresh block: zero,
// resident when asked to be, and an untouched block gets only a mapping nobody wrote.
TEST(vezAllocator, FreedMappingsServeTheNextBlockOfTheirLength)
{
    constexpr int k_size = 1 << 20;
    enum class Kind { resident, untouched };
    struct Case
    {
        const char* label;
        Kind first;
        bool written;
        Kind second;
        bool reused;
    };
    const Case cases[] = {
        { "resident after resident", Kind::resident, true, Kind::resident, true },
        { "untouched after untouched, never written", Kind::untouched, false, Kind::untouched, true },
        { "untouched after untouched, written", Kind::untouched, true, Kind::untouched, false },
        { "untouched after resident", Kind::resident, true, Kind::untouched, false },
        { "resident after untouched, written", Kind::untouched, true, Kind::resident, true },
    };
    auto allocate = [](Kind kind) {
        return static_cast<unsigned char*>(kind == Kind::resident ? vezAllocator::mallocZeroed(k_size, 8)
                                                                  : vezAllocator::mallocUntouched(k_size, 8));
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        vezAllocator::releaseKeptMappings();
        auto* first = allocate(c.first);
        if (c.written)
            std::fill(first, first + k_size, static_cast<unsigned char>(0xa5));
        vezAllocator::free(first);
        EXPECT_GT(vezAllocator::keptBytes(), 0) << "the mapping is kept";
        auto* second = allocate(c.second);
        EXPECT_EQ(second == first, c.reused);
        EXPECT_TRUE(std::all_of(second, second + k_size, [](unsigned char b) { return b == 0; }));
        if (c.second == Kind::resident)
        {
            EXPECT_EQ(faultsWritingEveryPage(second, k_size), 0);
        }
        vezAllocator::free(second);
    }
    vezAllocator::releaseKeptMappings();

    // Freed in this order, the clean mapping is the newer; a resident block still takes the
    // written one and leaves the clean one to the next untouched block.
    auto* written = allocate(Kind::resident);
    auto* clean = allocate(Kind::untouched);
    vezAllocator::free(written);
    vezAllocator::free(clean);
    auto* resident = allocate(Kind::resident);
    auto* untouched = allocate(Kind::untouched);
    EXPECT_EQ(resident, written);
    EXPECT_EQ(untouched, clean);
    vezAllocator::free(resident);
    vezAllocator::free(untouched);
    vezAllocator::releaseKeptMappings();
}

// A freed mapping is kept only while the mappings in use and kept together stay within the most
// that was ever in use at once; a block of another length mapped later can take the total above
// that, by no more than what is kept.
TEST(vezAllocator, KeptMappingsStayWithinTheMostEverInUse)
{
    vezAllocator::releaseKeptMappings();
    std::int64_t most = 0;
    const auto mapped = [&most] {
        most = std::max(most, vezAllocator::mappedBytes());
        return vezAllocator::mappedBytes() + vezAllocator::keptBytes();
    };
    void* held = vezAllocator::malloc(4 << 20, 8);
    mapped();
    const auto inUse = vezAllocator::mappedBytes();
    void* small = vezAllocator::malloc(1 << 20, 8);
    mapped();
    vezAllocator::free(small);
    const auto kept = vezAllocator::keptBytes();
    EXPECT_GE(kept, 1 << 20);
    EXPECT_LE(mapped(), most) << "in use and kept, once a block is freed";
    void* large = vezAllocator::malloc(2 << 20, 8);
    EXPECT_EQ(vezAllocator::keptBytes(), kept) << "a longer block takes a mapping of its own";
    const auto withLarge = mapped();
    EXPECT_GT(withLarge, most) << "the new mapping takes the total above the most in use";
    EXPECT_LE(withLarge, most + kept);
    vezAllocator::free(large);
    EXPECT_EQ(vezAllocator::keptBytes(), kept) << "keeping both would exceed the most ever in use";
    EXPECT_EQ(vezAllocator::mappedBytes(), inUse);
    EXPECT_LE(mapped(), most) << "in use and kept, once a block is freed";
    vezAllocator::free(held);
    EXPECT_LE(mapped(), most);
    vezAllocator::releaseKeptMappings();
    EXPECT_EQ(vezAllocator::keptBytes(), 0);
}

// Keeps 64 MB of mappings, limits the address space to 32 MB above what the process maps and
// asks for 48 MB: 0 when they are had and nothing is kept any more.
int askWithTheKeptMappingsInTheWay(bool (*ask)())
{
    vezAllocator::releaseKeptMappings();
    vezAllocator::free(vezAllocator::malloc(64 << 20, 8));
    if (vezAllocator::keptBytes() < (64 << 20))
        return 3;
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const auto limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (32u << 20);
    const rlimit space { limit, limit };
    if (setrlimit(RLIMIT_AS, &space) != 0)
        return 4;
    try
    {
        return ask() && vezAllocator::keptBytes() == 0 ? 0 : 5;
    }
    catch (const std::bad_alloc&)
    {
        return 6;
    }
}

// What needs address space has the kept mappings unmapped and tries again before it gives up:
// a block, and the headroom asked for on behalf of a library that allocates on its own.
TEST(vezAllocatorDeathTest, AFailedMappingHandsBackTheKeptOnesFirst)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(std::_Exit(askWithTheKeptMappingsInTheWay([] { return vezAllocator::malloc(48 << 20, 8) != nullptr; })),
                ::testing::ExitedWithCode(0), "")
        << "a block";
    EXPECT_EXIT(std::_Exit(askWithTheKeptMappingsInTheWay([] { return hasMemoryHeadroom(48u << 20); })),
                ::testing::ExitedWithCode(0), "")
        << "headroom";
}
#endif
