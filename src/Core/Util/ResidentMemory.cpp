/*
 * Maps the read-only segments of this program and of chosen libraries ahead of their use, and
 * hands freed memory back to the system. On Linux the loader walks its list of loaded objects and
 * calls populateObject for each, which passes the segments worth having to populateReadOnly. The
 * malloc calls need glibc; without it, returning memory still releases the allocator's kept
 * mappings and raises the count, the one piece of mutable state here.
 */
#include "Core/Util/ResidentMemory.h"

#include "Engine/Memory/vezAllocator.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Verod::Core::Util
{
namespace
{
#if defined(__linux__)
// The libraries whose code and tables the audio thread runs: the engine's vector and FFT
// libraries, the maths, C and C++ runtimes, and the dynamic linker.
constexpr const char* k_audioLibraries[] = { "libsleef", "libfftw3f", "libm.so", "libmvec.so", "libc.so",
                                             "libstdc++.so", "libgcc_s.so", "ld-linux" };

bool isAudioLibrary(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    // Prefixes let versioned names through: libm.so matches libm.so.6 but not libmvec.so.1, which
    // has its own entry.
    for (const char* prefix : k_audioLibraries)
        if (std::strncmp(name, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

void populateReadOnly(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t page)
{
    // Widens to whole pages; the mask needs a power-of-two page size. With 4096, 0x1234 to 0x2010
    // becomes 0x1000 to 0x3000, two pages.
    begin &= ~(page - 1);
    end = (end + page - 1) & ~(page - 1);
    if (end <= begin)
        return;
    auto* start = reinterpret_cast<void*>(begin);
    const auto length = static_cast<std::size_t>(end - begin);
#if defined(MADV_POPULATE_READ)
    if (madvise(start, length, MADV_POPULATE_READ) == 0)
        return;
#endif
    // Older kernels: a read of each page maps it just the same.
    const auto* bytes = static_cast<const volatile unsigned char*>(start);
    unsigned char sink = 0;
    for (std::size_t at = 0; at < length; at += static_cast<std::size_t>(page))
        sink = static_cast<unsigned char>(sink ^ bytes[at]);
    static_cast<void>(sink);
}

int populateObject(dl_phdr_info* info, std::size_t, void* ours)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto oursAt = reinterpret_cast<std::uintptr_t>(ours);
    // An address match finds the object this code is linked into, whatever name the loader reports
    // for it.
    bool containsOurs = false;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && oursAt >= begin && oursAt < begin + header.p_memsz)
            containsOurs = true;
    }
    if (!containsOurs && (info->dlpi_name == nullptr || !isAudioLibrary(info->dlpi_name)))
        return 0;
    // Code and constant tables only: writable data is this process's own copy, touched when
    // it was written.
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0)
            continue;
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        populateReadOnly(begin, begin + header.p_memsz, page);
    }
    // Zero keeps dl_iterate_phdr going; any other value would end the walk at this object.
    return 0;
}
#endif
} // namespace

void makeAudioCodeResident() noexcept
{
#if defined(__linux__)
    dl_iterate_phdr(populateObject, reinterpret_cast<void*>(&makeAudioCodeResident));
#endif
}

namespace
{
std::atomic<std::uint64_t> s_freedMemoryReturns { 0 };
}

void keepOneMallocHeap() noexcept
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void returnFreedMemory() noexcept
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    vezAllocator::releaseKeptMappings();
    // Raised last, so a thread that sees the new count knows this call's releases are done.
    s_freedMemoryReturns.fetch_add(1);
}

std::uint64_t freedMemoryReturns() noexcept { return s_freedMemoryReturns.load(); }
} // namespace Verod::Core::Util
