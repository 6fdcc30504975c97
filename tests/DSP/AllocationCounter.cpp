/*
 * Replaces the global operator new and delete of the program it is linked into, so that a test can
 * count the allocations a stretch of code makes. The throwing forms of new go through allocate or
 * allocateAligned, which add to a per-thread counter while a ScopedAllocationCount has counting
 * switched on.
 */
#include "DSP/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Both are per thread, so allocations on other threads do not disturb a count, and count() has to
// be called on the thread that made the object.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;

void* allocate (std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    // malloc(0) may return null, which would look like a failure here, so one byte is requested
    // instead.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (t_counting)
        ++t_allocations;
    const auto a = static_cast<std::size_t> (alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at
    // alignment 16 become 32.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
// Memory from malloc and aligned_alloc alike is released with free, so the delete forms can ignore
// size and alignment.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace AllocationCounter
{
// The counter is never reset; count() subtracts the value saved here.
ScopedAllocationCount::ScopedAllocationCount() : m_start (t_allocations)
{
    t_counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    t_counting = false;
}

std::size_t ScopedAllocationCount::count() const
{
    return t_allocations - m_start;
}
} // namespace AllocationCounter
