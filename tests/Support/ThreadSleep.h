#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace Verod::Testing
{
// The calling thread's id in the system, as /proc/self/task names it.
inline pid_t currentThreadId() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether a thread of this process sleeps in a futex wait: blocked there, not merely woken and
// waiting for a core. A test that needs another thread to have reached the wait it sleeps in
// asks this, instead of sleeping itself and hoping the thread got there meanwhile.
inline bool sleepsOnFutex(pid_t thread)
{
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the name, which is in parentheses and may hold anything.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size() || line[nameEnd + 2] != 'S')
        return false;
    // The system call it is blocked in; "running" when it is not blocked in one.
    std::ifstream call(task + "/syscall");
    long number = -1;
    return static_cast<bool>(call >> number) && number == SYS_futex;
}

// Polls until the thread sleeps in a futex wait; false once the deadline has passed.
inline bool waitUntilSleepsOnFutex(pid_t thread, std::chrono::milliseconds deadline = std::chrono::minutes(5))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!sleepsOnFutex(thread))
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace Verod::Testing
