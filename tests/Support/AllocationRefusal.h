#pragma once

#include <sys/types.h>

namespace Verod::Testing
{
// Refuses one operator new on one thread, through the audio-thread guard's heap wrappers
// (Support/AudioThreadGuard.h): the one after `skip` more made there throws std::bad_alloc, as an
// exhausted heap would. malloc is left alone: the framework's buffers take no exception. One
// refusal at a time, lifted when the instance goes. Link verod_test_support:
//
//     Verod::Testing::AllocationRefusal refusal(workerThreadId, 3);
//     ... let the worker run ...
//     EXPECT_TRUE(refusal.refused());
class AllocationRefusal
{
public:
    // thread: a kernel thread id, as /proc/self/task lists it.
    AllocationRefusal(pid_t thread, long skip);
    ~AllocationRefusal();

    AllocationRefusal(const AllocationRefusal&) = delete;
    AllocationRefusal& operator=(const AllocationRefusal&) = delete;

    // Whether the allocation has been refused yet.
    bool refused() const;
};
} // namespace Verod::Testing
