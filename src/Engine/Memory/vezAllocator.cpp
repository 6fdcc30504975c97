#include "Engine/Memory/vezAllocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

std::atomic<std::int64_t> vezAllocator::m_lByteCounter{0};

vezAllocator::Functions vezAllocator::s_functions{&vezAllocator::defaultMalloc,
                                                  &vezAllocator::defaultRealloc,
                                                  &vezAllocator::defaultFree};

namespace
{
// Blocks from this size on are mapped on their own, so freeing one gives its pages back to the
// system at once: a voice rebuilt on another thread never leaves megabytes behind in that
// thread's malloc arena. Every block is resident when it is handed out (mapped blocks are
// populated, malloc's blocks written): engines are built off the audio thread, and a page first
// touched while processing would fault on the audio thread.
constexpr std::size_t k_mapThreshold = 64 * 1024;

// Every block starts with this header; mapped blocks keep the user area 64-byte aligned.
struct BlockHeader
{
    std::size_t mappedLength; // 0 for a block from malloc
    std::size_t size;
};
constexpr std::size_t k_mappedOffset = 64;
static_assert(sizeof(BlockHeader) <= k_mappedOffset);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers watch malloc's blocks only: keep every block there so they see overruns.
constexpr bool k_mapLargeBlocks = false;
#else
constexpr bool k_mapLargeBlocks = true;
#endif

std::atomic<std::int64_t> s_mappedBytes{0};

BlockHeader* headerOf(void* p)
{
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(p) - sizeof(BlockHeader));
}

std::size_t byteCount(int size)
{
    return static_cast<std::size_t>(std::max(size, 0));
}

// calloc leaves pages that come fresh from the system untouched (and the compiler turns malloc
// and memset into calloc), so one byte of every page is written through a volatile pointer.
void makeResident(void* block, std::size_t bytes)
{
    auto* bytesOf = static_cast<volatile unsigned char*>(block);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t at = 0; at < bytes; at += page)
        bytesOf[at] = 0;
    if (bytes > 0)
        bytesOf[bytes - 1] = 0;
}

// Every block comes zeroed (mapped pages are, malloc's come from calloc) and resident. Only an
// untouched block's mapped pages are left for the system to supply on first use.
void* allocateBlock(std::size_t size, bool untouched = false)
{
    if (k_mapLargeBlocks && size >= k_mapThreshold)
    {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t length = (size + k_mappedOffset + page - 1) / page * page;
        const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (untouched ? 0 : MAP_POPULATE);
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (base == MAP_FAILED)
            return nullptr;
        s_mappedBytes.fetch_add(static_cast<std::int64_t>(length), std::memory_order_relaxed);
        void* p = static_cast<unsigned char*>(base) + k_mappedOffset;
        *headerOf(p) = BlockHeader{length, size};
        return p;
    }
    void* base = std::calloc(1, size + sizeof(BlockHeader));
    if (base == nullptr)
        return nullptr;
    if (!untouched)
        makeResident(base, size + sizeof(BlockHeader));
    void* p = static_cast<unsigned char*>(base) + sizeof(BlockHeader);
    *headerOf(p) = BlockHeader{0, size};
    return p;
}
} // namespace

void* vezAllocator::malloc(int size, vezAlloc::MemoryAlignment_t alignment)
{
    void* p = s_functions.allocate(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    // Nothing reads the counter, so no ordering is needed; several threads may create engines.
    m_lByteCounter.fetch_add(size, std::memory_order_relaxed);
    return p;
}

void* vezAllocator::mallocZeroed(int size, vezAlloc::MemoryAlignment_t alignment)
{
    if (s_functions.allocate != &defaultMalloc)
    {
        void* p = malloc(size, alignment);
        std::memset(p, 0, byteCount(size));
        return p;
    }
    void* p = allocateBlock(byteCount(size));
    if (p == nullptr)
        throw std::bad_alloc();
    m_lByteCounter.fetch_add(size, std::memory_order_relaxed);
    return p;
}

void* vezAllocator::mallocUntouched(int size, vezAlloc::MemoryAlignment_t alignment)
{
    if (s_functions.allocate != &defaultMalloc)
        return mallocZeroed(size, alignment);
    void* p = allocateBlock(byteCount(size), true);
    if (p == nullptr)
        throw std::bad_alloc();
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

std::int64_t vezAllocator::mappedBytes()
{
    return s_mappedBytes.load(std::memory_order_relaxed);
}

// Both kinds of block are at least 16-byte aligned, which covers every request the engine
// makes, so the alignment is not passed on.
void* vezAllocator::defaultMalloc(int size, vezAlloc::MemoryAlignment_t)
{
    return allocateBlock(byteCount(size));
}

void* vezAllocator::defaultRealloc(void* p, int size, vezAlloc::MemoryAlignment_t)
{
    if (p == nullptr)
        return allocateBlock(byteCount(size));
    void* q = allocateBlock(byteCount(size));
    if (q == nullptr)
        return nullptr;
    std::memcpy(q, p, std::min(headerOf(p)->size, byteCount(size)));
    defaultFree(p);
    return q;
}

void vezAllocator::defaultFree(void* p)
{
    if (p == nullptr)
        return;
    const BlockHeader header = *headerOf(p);
    if (header.mappedLength != 0)
    {
        munmap(static_cast<unsigned char*>(p) - k_mappedOffset, header.mappedLength);
        s_mappedBytes.fetch_sub(static_cast<std::int64_t>(header.mappedLength), std::memory_order_relaxed);
        return;
    }
    std::free(headerOf(p));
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
