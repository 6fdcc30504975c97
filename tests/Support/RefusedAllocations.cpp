#include "Support/RefusedAllocations.h"

// The heap wrappers live beside the audio-thread guard, so there is one set of them.
namespace Verod::Testing::detail
{
std::size_t swapRefusal(std::size_t fromBytes);
std::size_t threadRefusals();
} // namespace Verod::Testing::detail

namespace Verod::Testing
{
RefusedAllocations::RefusedAllocations(std::size_t fromBytes)
    : m_before(detail::swapRefusal(fromBytes)), m_start(detail::threadRefusals())
{
}

RefusedAllocations::~RefusedAllocations()
{
    detail::swapRefusal(m_before);
}

std::size_t RefusedAllocations::count() const
{
    return detail::threadRefusals() - m_start;
}
} // namespace Verod::Testing
