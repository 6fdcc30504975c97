#include "Support/AllocationCounter.h"

#include "Support/AudioThreadGuard.h"

// The heap wrappers live beside the audio-thread guard, so there is one set of them.
namespace Verod::Testing::detail
{
std::size_t threadAllocations();
void beginAllocationCount();
void endAllocationCount();
} // namespace Verod::Testing::detail

namespace Verod::Testing
{
AllocationCounter::AllocationCounter() : m_start(detail::threadAllocations())
{
    detail::beginAllocationCount();
}

AllocationCounter::~AllocationCounter()
{
    detail::endAllocationCount();
}

std::size_t AllocationCounter::count() const
{
    return detail::threadAllocations() - m_start;
}

bool AllocationCounter::countsMalloc()
{
    return AudioThreadGuard::isAvailable();
}
} // namespace Verod::Testing
