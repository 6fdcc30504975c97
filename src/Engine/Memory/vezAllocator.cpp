#include "Engine/Memory/vezAllocator.h"
#include "Platform/FftwPlanner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

std::atomic<std::int64_t> vezAllocator::m_lByteCounter{0};

vezAllocator::Functions vezAllocator::s_functions{&vezAllocator::defaultMalloc,
                                                  &vezAllocator::defaultRealloc,
                                                  &vezAllocator::defaultFree};

namespace
{
// Blocks from this size on are mapped on their own, so a voice rebuilt on another thread never
// leaves megabytes behind in that thread's malloc arena; a freed mapping is kept for the next
// block of its length (see KeptMapping) rather than given back at once. Every block is resident
// when it is handed out (mapped blocks are populated, malloc's blocks written): engines are
// built off the audio thread, and a page first touched while processing would fault on the
// audio thread.
constexpr std::size_t k_mapThreshold = 64 * 1024;

// Every block starts with this header; mapped blocks keep the user area 64-byte aligned.
struct BlockHeader
{
    std::size_t mappedLength; // 0 for a block from malloc
    std::uint32_t size;
    std::uint32_t untouched; // 1 for a block from mallocUntouched, whose user area stays zero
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

// Unmapping a block flushes the TLB of every core that runs one of the process's threads, the
// audio thread and the render workers among them: a voice torn down while the instrument plays
// unmaps dozens of blocks and slows the block playing at that moment several times over. So a
// freed mapping is kept, still resident, and handed out again for the next request of the same
// length (a rebuilt voice asks for the same lengths as the one it replaces). An untouched block
// found still all zero when it is freed is kept as clean: only a clean mapping serves another
// untouched block, as it is, without making its pages resident. A mapping is kept
// only while the mappings in use and kept together stay within the most the engine ever had in
// use at once when it is freed (blocks of other lengths mapped later can take the total above
// that, by at most the kept bytes); releaseKeptMappings() gives them back while nothing plays,
// and a block that finds no memory has them given back before it gives up.
struct KeptMapping
{
    void* base;
    std::size_t length;
    bool clean;
};
constexpr std::size_t k_maxKeptMappings = 4096;

bool unmapKeptMappings();

struct KeptMappings
{
    // The FFT planner's headroom check hands these back too when they stand in its way.
    KeptMappings() { setKeptMemoryRelease(&unmapKeptMappings); }

    std::mutex mutex;
    std::array<KeptMapping, k_maxKeptMappings> entries{};
    std::size_t count = 0;
    std::int64_t bytes = 0;
    std::int64_t mostInUse = 0;
};

KeptMappings& keptMappings()
{
    static KeptMappings kept;
    return kept;
}

// A clean mapping for an untouched block; for any other a written one first, so the clean ones
// stay for the untouched blocks.
void* takeKeptMapping(std::size_t length, bool clean)
{
    auto& kept = keptMappings();
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::size_t found = kept.count;
    for (std::size_t i = kept.count; i-- > 0;)
    {
        const auto& entry = kept.entries[i];
        if (entry.length != length || (clean && !entry.clean))
            continue;
        found = i;
        if (entry.clean == clean)
            break;
    }
    if (found == kept.count)
        return nullptr;
    void* base = kept.entries[found].base;
    kept.entries[found] = kept.entries[--kept.count];
    kept.bytes -= static_cast<std::int64_t>(length);
    return base;
}

// Reading a page never written maps the system's shared zero page: no memory is taken.
bool isAllZero(const void* block, std::size_t bytes)
{
    const auto* words = static_cast<const std::uint64_t*>(block);
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < bytes / sizeof(std::uint64_t); ++i)
        any |= words[i];
    const auto* tail = static_cast<const unsigned char*>(block);
    for (std::size_t i = bytes / sizeof(std::uint64_t) * sizeof(std::uint64_t); i < bytes; ++i)
        any |= tail[i];
    return any == 0;
}

// Called with the block already counted out of the bytes in use.
bool keepMapping(void* base, std::size_t length, bool clean)
{
    auto& kept = keptMappings();
    std::lock_guard<std::mutex> lock(kept.mutex);
    const auto bytes = static_cast<std::int64_t>(length);
    const auto inUse = s_mappedBytes.load(std::memory_order_relaxed);
    if (kept.count == k_maxKeptMappings || inUse + kept.bytes + bytes > kept.mostInUse)
        return false;
    kept.entries[kept.count++] = KeptMapping{base, length, clean};
    kept.bytes += bytes;
    return true;
}

void countMapped(std::int64_t bytes)
{
    auto& kept = keptMappings();
    std::lock_guard<std::mutex> lock(kept.mutex);
    const auto inUse = s_mappedBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    kept.mostInUse = std::max(kept.mostInUse, inUse);
}

BlockHeader* headerOf(void* p)
{
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(p) - sizeof(BlockHeader));
}

// Sizes are ints, sign-extended on their way to the system: a negative size (or one that
// overflowed int on its way here) asks for more than any machine has, and is refused. A block
// of the wrapped size would be overrun by whoever computed it.
void refuseNegative(int size)
{
    if (size < 0)
        throw std::bad_alloc();
}

// Unmaps every kept mapping; returns whether there was any.
bool unmapKeptMappings()
{
    auto& kept = keptMappings();
    std::lock_guard<std::mutex> lock(kept.mutex);
    const bool any = kept.count > 0;
    for (std::size_t i = 0; i < kept.count; ++i)
        munmap(kept.entries[i].base, kept.entries[i].length);
    kept.count = 0;
    kept.bytes = 0;
    kept.mostInUse = s_mappedBytes.load(std::memory_order_relaxed);
    return any;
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
    // Sizes come from ints: one past them would wrap below when the header and the page are
    // added (near SIZE_MAX), or lose its top bits in the header.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    if (k_mapLargeBlocks && size >= k_mapThreshold)
    {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t length = (size + k_mappedOffset + page - 1) / page * page;
        // A kept mapping for a block to be resident is cleared here, off the audio thread; one
        // for an untouched block is clean already.
        void* base = takeKeptMapping(length, untouched);
        if (base != nullptr)
        {
            if (!untouched)
                std::memset(base, 0, length);
        }
        else
        {
            const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (untouched ? 0 : MAP_POPULATE);
            base = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
            // The kept mappings of other lengths may be what stands in the way.
            if (base == MAP_FAILED && unmapKeptMappings())
                base = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
            if (base == MAP_FAILED)
                return nullptr;
        }
        countMapped(static_cast<std::int64_t>(length));
        void* p = static_cast<unsigned char*>(base) + k_mappedOffset;
        *headerOf(p) = BlockHeader{length, static_cast<std::uint32_t>(size), untouched ? 1u : 0u};
        return p;
    }
    void* base = std::calloc(1, size + sizeof(BlockHeader));
    if (base == nullptr && unmapKeptMappings())
        base = std::calloc(1, size + sizeof(BlockHeader));
    if (base == nullptr)
        return nullptr;
    if (!untouched)
        makeResident(base, size + sizeof(BlockHeader));
    void* p = static_cast<unsigned char*>(base) + sizeof(BlockHeader);
    *headerOf(p) = BlockHeader{0, static_cast<std::uint32_t>(size), untouched ? 1u : 0u};
    return p;
}
} // namespace

void* vezAllocator::malloc(int size, vezAlloc::MemoryAlignment_t alignment)
{
    refuseNegative(size);
    void* p = s_functions.allocate(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    // Nothing reads the counter, so no ordering is needed; several threads may create engines.
    m_lByteCounter.fetch_add(size, std::memory_order_relaxed);
    return p;
}

void* vezAllocator::mallocZeroed(int size, vezAlloc::MemoryAlignment_t alignment)
{
    refuseNegative(size);
    if (s_functions.allocate != &defaultMalloc)
    {
        void* p = malloc(size, alignment);
        std::memset(p, 0, static_cast<std::size_t>(size));
        return p;
    }
    void* p = allocateBlock(static_cast<std::size_t>(size));
    if (p == nullptr)
        throw std::bad_alloc();
    m_lByteCounter.fetch_add(size, std::memory_order_relaxed);
    return p;
}

void* vezAllocator::mallocUntouched(int size, vezAlloc::MemoryAlignment_t alignment)
{
    refuseNegative(size);
    if (s_functions.allocate != &defaultMalloc)
        return mallocZeroed(size, alignment);
    void* p = allocateBlock(static_cast<std::size_t>(size), true);
    if (p == nullptr)
        throw std::bad_alloc();
    m_lByteCounter.fetch_add(size, std::memory_order_relaxed);
    return p;
}

void* vezAllocator::realloc(void* p, int size, vezAlloc::MemoryAlignment_t alignment)
{
    refuseNegative(size);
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

std::int64_t vezAllocator::keptBytes()
{
    auto& kept = keptMappings();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.bytes;
}

void vezAllocator::releaseKeptMappings()
{
    unmapKeptMappings();
}

// Both kinds of block are at least 16-byte aligned, which covers every request the engine
// makes, so the alignment is not passed on.
void* vezAllocator::defaultMalloc(int size, vezAlloc::MemoryAlignment_t)
{
    return size < 0 ? nullptr : allocateBlock(static_cast<std::size_t>(size));
}

void* vezAllocator::defaultRealloc(void* p, int size, vezAlloc::MemoryAlignment_t)
{
    if (size < 0)
        return nullptr;
    const auto bytes = static_cast<std::size_t>(size);
    if (p == nullptr)
        return allocateBlock(bytes);
    void* q = allocateBlock(bytes);
    if (q == nullptr)
        return nullptr;
    std::memcpy(q, p, std::min<std::size_t>(headerOf(p)->size, bytes));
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
        void* base = static_cast<unsigned char*>(p) - k_mappedOffset;
        countMapped(-static_cast<std::int64_t>(header.mappedLength));
        const bool clean = header.untouched != 0 && isAllZero(p, header.size);
        if (!keepMapping(base, header.mappedLength, clean))
            munmap(base, header.mappedLength);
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
    // Cast to int, a larger size would become a small block (or a negative one).
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::bad_alloc();
    return vezAllocator::malloc(static_cast<int>(size), 8);
}

void vezAllocatedObject::operator delete(void* p) noexcept
{
    if (p != nullptr)
        vezAllocator::free(p);
}
