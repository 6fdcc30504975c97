// Giving back the JACK graph past the app's own buffers: what lies after the kept part leaves
// the page tables, whatever stays keeps its contents, and memory that is not a JACK segment is
// never touched.
#include "App/JackGraphTrim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Verod::App
{
namespace
{

constexpr std::size_t k_pages = 64;

enum class Memory
{
    jackSegment,     // a shared file under /dev/shm named as libjack names its segments
    otherSharedFile, // a shared file under /dev/shm with another name
    privateMemory,   // the process's own anonymous memory
};

// Pages filled with their own numbers, locked and resident as libjack leaves its segment.
class Pages
{
public:
    Pages(Memory memory, const char* name) : m_page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        const auto bytes = k_pages * m_page;
        if (memory == Memory::privateMemory)
        {
            m_at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        }
        else
        {
            m_path = std::string("/dev/shm/") + name + std::to_string(getpid());
            const int file = open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            if (file >= 0 && ftruncate(file, static_cast<off_t>(bytes)) == 0)
                m_at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
            if (file >= 0)
                close(file);
        }
        if (m_at == MAP_FAILED)
            m_at = nullptr;
        if (m_at == nullptr)
            return;
        for (std::size_t page = 0; page < k_pages; ++page)
            std::memset(byte(page), static_cast<int>(page + 1), m_page);
        // Locking needs a limit this size fits in; the pages are resident after the writes either way.
        mlock(m_at, bytes);
    }

    ~Pages()
    {
        if (m_at != nullptr)
            munmap(m_at, k_pages * m_page);
        if (!m_path.empty())
            unlink(m_path.c_str());
    }

    bool valid() const { return m_at != nullptr; }
    std::size_t pageBytes() const { return m_page; }
    unsigned char* byte(std::size_t page) { return static_cast<unsigned char*>(m_at) + page * m_page; }
    std::uintptr_t address(std::size_t page, std::size_t offset) { return reinterpret_cast<std::uintptr_t>(byte(page) + offset); }

    // Whether the page is in this process's page tables.
    bool isMapped(std::size_t page)
    {
        const int pagemap = open("/proc/self/pagemap", O_RDONLY);
        std::uint64_t entry = 0;
        const auto at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(byte(page)) / m_page * sizeof entry);
        const bool read = pagemap >= 0 && pread(pagemap, &entry, sizeof entry, at) == static_cast<ssize_t>(sizeof entry);
        if (pagemap >= 0)
            close(pagemap);
        return read && (entry >> 63) != 0;
    }

    // The page still holds its number throughout (reading maps it again where it was dropped).
    bool holdsItsNumber(std::size_t page)
    {
        for (std::size_t at = 0; at < m_page; ++at)
            if (byte(page)[at] != static_cast<unsigned char>(page + 1))
                return false;
        return true;
    }

private:
    const std::size_t m_page;
    std::string m_path;
    void* m_at = nullptr;
};

struct TrimCase
{
    const char* what;
    Memory memory;
    std::size_t writtenPage;   // the audio thread wrote up to 100 bytes into this page
    std::size_t keepPages;     // kept after the written end
    std::size_t firstDropped;  // the first page given back; k_pages when none is
};

class JackGraphTrimTest : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(JackGraphTrimTest, GivesBackOnlyWhatLiesPastTheKeptPartOfAJackSegment)
{
    const auto& c = GetParam();
    Pages pages(c.memory, c.memory == Memory::jackSegment ? "jack-verod-trim-test-" : "verod-trim-test-");
    ASSERT_TRUE(pages.valid());

    const auto given = giveBackJackGraphAfter(pages.address(c.writtenPage, 100), c.keepPages * pages.pageBytes());

    EXPECT_EQ(given, (k_pages - c.firstDropped) * pages.pageBytes());
    for (std::size_t page = 0; page < k_pages; ++page)
        ASSERT_EQ(pages.isMapped(page), page < c.firstDropped) << "page " << page;
    for (std::size_t page = 0; page < k_pages; ++page)
        ASSERT_TRUE(pages.holdsItsNumber(page)) << "page " << page;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackGraphTrimTest,
    ::testing::Values(
        // Written into page 10; two pages more kept: the rest of page 10, 11 and 12 stay.
        TrimCase { "jackSegment", Memory::jackSegment, 10, 2, 13 },
        TrimCase { "jackSegmentNothingKeptAfter", Memory::jackSegment, 0, 0, 1 },
        TrimCase { "jackSegmentKeptPastItsEnd", Memory::jackSegment, 60, 8, k_pages },
        TrimCase { "otherSharedFile", Memory::otherSharedFile, 10, 2, k_pages },
        TrimCase { "privateMemory", Memory::privateMemory, 10, 2, k_pages }),
    [](const ::testing::TestParamInfo<TrimCase>& testCase) { return std::string(testCase.param.what); });

TEST(JackGraphTrimAddressTest, AnAddressOutsideEveryMappingGivesBackNothing)
{
    EXPECT_EQ(giveBackJackGraphAfter(0, 0), 0u);
    EXPECT_EQ(giveBackJackGraphAfter(4096, 0), 0u);
}

} // namespace
} // namespace Verod::App
