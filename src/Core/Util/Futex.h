#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

namespace Verod::Core::Util
{
// The process-private futex calls the worker threads sleep and wake on. Waking is one system
// call that neither allocates nor waits, so the audio thread may make it.

// Sleeps while word still holds expected, until woken, or for at most timeout when one is given.
inline void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                      const timespec* timeout = nullptr) noexcept
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT | FUTEX_PRIVATE_FLAG, expected, timeout,
            nullptr, 0);
}

// Wakes up to count threads sleeping on word.
inline void futexWake(std::atomic<std::uint32_t>& word, int count = INT_MAX) noexcept
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr,
            nullptr, 0);
}
} // namespace Verod::Core::Util
