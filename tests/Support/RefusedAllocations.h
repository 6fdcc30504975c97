#pragma once

#include <cstddef>

namespace Verod::Testing
{
// While an instance lives, every heap allocation on the current thread of at least fromBytes
// fails as it does when memory has run out: the malloc family returns null, operator new throws
// std::bad_alloc. Other threads allocate as usual. It works through the audio-thread guard's heap
// wrappers (Support/AudioThreadGuard.h); sanitizer builds own malloc, so tests that need it skip
// when the guard is unavailable:
//
//     Verod::Testing::RefusedAllocations refused(4 << 20);
//     processor.prepareToPlay(48000.0, 512);
//     EXPECT_GT(refused.count(), 0u);
class RefusedAllocations
{
public:
    explicit RefusedAllocations(std::size_t fromBytes);
    // Refuses only the allocation of this index (from 0) among those on this thread from now on.
    struct OnlyIndex
    {
        std::size_t index;
    };
    explicit RefusedAllocations(OnlyIndex only);
    ~RefusedAllocations();

    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;

    // Allocations refused on this thread since this instance was made.
    std::size_t count() const;

private:
    std::size_t m_beforeFrom;
    std::size_t m_beforeIndex;
    std::size_t m_start;
};
} // namespace Verod::Testing
