#include "Support/AllocationRefusal.h"

// The heap wrappers live beside the audio-thread guard, so there is one set of them.
namespace Verod::Testing::detail
{
void refuseAllocation(pid_t thread, long skip);
bool allocationRefused();
} // namespace Verod::Testing::detail

namespace Verod::Testing
{
AllocationRefusal::AllocationRefusal(pid_t thread, long skip) { detail::refuseAllocation(thread, skip); }

AllocationRefusal::~AllocationRefusal() { detail::refuseAllocation(0, -1); }

bool AllocationRefusal::refused() const { return detail::allocationRefused(); }
} // namespace Verod::Testing
