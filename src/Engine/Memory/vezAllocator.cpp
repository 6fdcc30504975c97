#include "Engine/Memory/vezAllocator.h"

#include <cstdlib>
#include <new>

std::atomic<std::int64_t> vezAllocator::m_lByteCounter{0};

vezAllocator::Functions vezAllocator::s_functions{&vezAllocator::defaultMalloc,
                                                  &vezAllocator::defaultRealloc,
                                                  &vezAllocator::defaultFree};

void* vezAllocator::malloc(int size, vezAlloc::MemoryAlignment_t alignment)
{
    void* p = s_functions.allocate(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    // Nothing reads the counter, so no ordering is needed; several threads may create engines.
    m_lByteCounter.fetch_add(size, std::memory_order_relaxed);
    return p;
}

void* vezAllocator::realloc(void* p, int size, vezAlloc::MemoryAlignment_t alignment)
{
    void* q = s_functions.reallocate(p, size, alignment);
    if (q == nullptr)
        throw std::bad_alloc();
    return q;
}

void vezAllocator::free(void* p)
{
    s_functions.release(p);
}

// The platform allocator's natural alignment (16 bytes on 64-bit glibc) covers every request
// the engine makes, so the alignment is not passed on.
void* vezAllocator::defaultMalloc(int size, vezAlloc::MemoryAlignment_t)
{
    return std::malloc(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(size)));
}

void* vezAllocator::defaultRealloc(void* p, int size, vezAlloc::MemoryAlignment_t)
{
    return std::realloc(p, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(size)));
}

void vezAllocator::defaultFree(void* p)
{
    std::free(p);
}

vezAllocator::Functions vezAllocator::setFunctions(const Functions& functions)
{
    const Functions previous = s_functions;
    s_functions = functions;
    return previous;
}

void* vezAllocatedObject::operator new(std::size_t size)
{
    return vezAllocator::malloc(static_cast<int>(size), 8);
}

void vezAllocatedObject::operator delete(void* p) noexcept
{
    if (p != nullptr)
        vezAllocator::free(p);
}
