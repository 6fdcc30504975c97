#include "Support/RefusedAllocations.h"

// The heap wrappers live beside the audio-thread guard, so there is one set of them.
namespace Verod::Testing::detail
{
std::size_t swapRefusal(std::size_t fromBytes);
std::size_t threadRefusals();
std::size_t swapRefusedIndex(std::size_t index);
} // namespace Verod::Testing::detail

namespace Verod::Testing
{
RefusedAllocations::RefusedAllocations(std::size_t fromBytes)
    : m_beforeFrom(detail::swapRefusal(fromBytes)),
      m_beforeIndex(detail::swapRefusedIndex(~std::size_t { 0 })),
      m_start(detail::threadRefusals())
{
}

RefusedAllocations::RefusedAllocations(OnlyIndex only)
    : m_beforeFrom(detail::swapRefusal(0)), m_beforeIndex(detail::swapRefusedIndex(only.index)), m_start(detail::threadRefusals())
{
}

RefusedAllocations::~RefusedAllocations()
{
    detail::swapRefusedIndex(m_beforeIndex);
    detail::swapRefusal(m_beforeFrom);
}

std::size_t RefusedAllocations::count() const
{
    return detail::threadRefusals() - m_start;
}
} // namespace Verod::Testing
