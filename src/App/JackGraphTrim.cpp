/*
 * Drops the unwritten tail of a shared JACK segment from this process's resident memory, and reads
 * how much shared memory is resident. The trim looks up the mapping around the last written byte
 * in the process's own map list, then releases whole pages from past a kept margin to the
 * mapping's end. Outside Linux both functions just return 0.
 */
#include "App/JackGraphTrim.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Verod::App
{

namespace
{

#if defined(__linux__)
struct Mapping
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The shared JACK segment that holds address, if that is what holds it.
bool findJackSegment(std::uintptr_t address, Mapping& found) noexcept
{
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    bool isJack = false;
    char line[4096];
    bool atLineStart = true;
    while (std::fgets(line, sizeof line, maps) != nullptr)
    {
        // A line longer than the buffer arrives in pieces; only its first piece holds the
        // addresses, so the rest are skipped.
        const bool lineStarted = atLineStart;
        atLineStart = std::strchr(line, '\n') != nullptr;
        if (!lineStarted)
            continue;
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char permissions[5] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s %*s %*s %*s %n", &begin, &end, permissions, &pathAt) < 3)
            continue;
        if (address < begin || address >= end)
            continue;
        constexpr const char prefix[] = "/dev/shm/jack-";
        isJack = pathAt > 0 && std::strcmp(permissions, "rw-s") == 0
                 && std::strncmp(line + pathAt, prefix, sizeof prefix - 1) == 0;
        // Filled in for a mapping of another kind too; only the return value tells them apart.
        found = { begin, end };
        break;
    }
    std::fclose(maps);
    return isJack;
}
#endif

} // namespace

std::size_t giveBackJackGraphAfter(std::uintptr_t writtenEnd, std::size_t keepBytes) noexcept
{
#if defined(__linux__)
    Mapping segment;
    // The end is exclusive: a segment written to its last byte would otherwise be looked up in the
    // next mapping.
    if (writtenEnd == 0 || !findJackSegment(writtenEnd - 1, segment))
        return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Subtracting keeps a huge keepBytes from overflowing the sum below.
    if (keepBytes >= segment.end - writtenEnd)
        return 0;
    // Rounded up, so a page holding written or kept bytes stays: with 4096-byte pages, 0x10010 +
    // 0x100 gives 0x11000.
    const std::uintptr_t from = (writtenEnd + keepBytes + page - 1) & ~(page - 1);
    if (from >= segment.end)
        return 0;
    auto* start = reinterpret_cast<void*>(from);
    const auto length = static_cast<std::size_t>(segment.end - from);
    // Locked pages cannot be dropped; what was never locked unlocks without complaint.
    munlock(start, length);
    // The mapping is shared, so its contents survive and later accesses fault them in again. The
    // result is the range's length, not the bytes that were resident.
    return madvise(start, length, MADV_DONTNEED) == 0 ? length : 0;
#else
    static_cast<void>(writtenEnd);
    static_cast<void>(keepBytes);
    return 0;
#endif
}

std::size_t residentSharedBytes() noexcept
{
#if defined(__linux__)
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr)
        return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    unsigned long shared = 0;
    const int read = std::fscanf(statm, "%lu %lu %lu", &size, &resident, &shared);
    std::fclose(statm);
    if (read != 3)
        return 0;
    // statm counts pages, not bytes.
    return static_cast<std::size_t>(shared) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
    return 0;
#endif
}

} // namespace Verod::App
