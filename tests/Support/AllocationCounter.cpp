#include "Support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEROD_COUNT_MALLOC 0
#else
#define VEROD_COUNT_MALLOC 1
#endif

namespace
{
// Plain thread-locals with initial-exec TLS: reading them never allocates, even from inside malloc.
__attribute__((tls_model("initial-exec"))) thread_local std::size_t t_allocations = 0;
__attribute__((tls_model("initial-exec"))) thread_local int t_activeCounters = 0;

inline void noteAllocation()
{
    if (t_activeCounters > 0)
        ++t_allocations;
}

void* allocateOrThrow(std::size_t size)
{
    if (size == 0)
        size = 1;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace Verod::Testing
{
AllocationCounter::AllocationCounter() : m_start(t_allocations)
{
    ++t_activeCounters;
}

AllocationCounter::~AllocationCounter()
{
    --t_activeCounters;
}

std::size_t AllocationCounter::count() const
{
    return t_allocations - m_start;
}

bool AllocationCounter::countsMalloc()
{
    return VEROD_COUNT_MALLOC != 0;
}
} // namespace Verod::Testing

#if VEROD_COUNT_MALLOC
// glibc's own entry points, under the names it exports for exactly this kind of wrapper.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);

extern "C" void* malloc(std::size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}
#endif

// Plain new already reaches the counted malloc when malloc is counted; count it here otherwise.
void* operator new(std::size_t size)
{
    if (!VEROD_COUNT_MALLOC)
        noteAllocation();
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    if (!VEROD_COUNT_MALLOC)
        noteAllocation();
    return allocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (!VEROD_COUNT_MALLOC)
        noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (!VEROD_COUNT_MALLOC)
        noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}

// aligned_alloc is not wrapped, so aligned new is always counted here.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    return allocateAlignedOrThrow(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    return allocateAlignedOrThrow(size, alignment);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
