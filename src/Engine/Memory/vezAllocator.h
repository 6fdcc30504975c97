#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vezAlloc
{
// Alignment request in bytes: 8 for objects and portable float arrays.
using MemoryAlignment_t = int;
} // namespace vezAlloc

// Every heap block of the engine comes from here. Exhaustion is always std::bad_alloc, never a
// null pointer, so the factories can turn one exception type into their out-of-memory code.
// Allocation happens only while objects are created and initialised, never while processing.
class vezAllocator
{
public:
    using MallocFunction = void* (*)(int size, vezAlloc::MemoryAlignment_t alignment);
    using ReallocFunction = void* (*)(void* p, int size, vezAlloc::MemoryAlignment_t alignment);
    using FreeFunction = void (*)(void* p);

    struct Functions
    {
        MallocFunction allocate;
        ReallocFunction reallocate;
        FreeFunction release;
    };

    // Every request refuses a negative size (as the system would, sign-extended) with
    // std::bad_alloc: a size that overflowed int on its way here gets no block to overrun.
    static void* malloc(int size, vezAlloc::MemoryAlignment_t alignment);
    // A block of zeros, resident like every block of the default functions (which zero all).
    static void* mallocZeroed(int size, vezAlloc::MemoryAlignment_t alignment);
    // A block of zeros whose large pages are not made resident: only for storage that is never
    // written, since the first touch of each page faults it in on whichever thread touches it.
    static void* mallocUntouched(int size, vezAlloc::MemoryAlignment_t alignment);
    // On failure the old block stays valid and owned by the caller.
    static void* realloc(void* p, int size, vezAlloc::MemoryAlignment_t alignment);
    static void free(void* p);

    static void* defaultMalloc(int size, vezAlloc::MemoryAlignment_t alignment);
    static void* defaultRealloc(void* p, int size, vezAlloc::MemoryAlignment_t alignment);
    static void defaultFree(void* p);

    // Bytes currently mapped for large blocks in use (they are not part of malloc's heap).
    static std::int64_t mappedBytes();
    // Bytes of freed large blocks whose mappings are kept, resident, for the next blocks of the
    // same length; at most the largest mappedBytes() seen since the last release. A block that
    // finds no memory has them unmapped and tries once more before it fails.
    static std::int64_t keptBytes();
    // Unmaps the kept blocks. Each unmapping interrupts every core the process runs on, so this
    // is for when nothing plays.
    static void releaseKeptMappings();

    // Routes engine memory elsewhere (tests count or refuse allocations through it). Only to be
    // called while no engine object exists; returns the functions installed before.
    static Functions setFunctions(const Functions& functions);

    // Total of all sizes ever requested through malloc; never decreased.
    static std::atomic<std::int64_t> m_lByteCounter;

private:
    static Functions s_functions;
};

// Base for engine objects created with plain new/delete: their storage comes from vezAllocator,
// and a failed allocation throws std::bad_alloc like every other engine allocation.
struct vezAllocatedObject
{
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
};
