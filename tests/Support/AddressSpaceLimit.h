#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace Verod::Testing
{
// While it lives, the process may map only `spare` bytes more than it maps now, so a new thread
// (whose stack is address space) cannot be had and a large allocation fails. Stacks of threads
// that have ended are kept for new threads, which would then need no memory of their own: the
// limit holds every kept stack in threads of its own until it is lifted. The sanitizers map their
// own memory as they go, so tests that use it are skipped under them.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(std::size_t spare)
    {
        const std::shared_future<void> lifted = m_lifted.get_future().share();
        for (int i = 0; i < 8; ++i)
            m_holders.emplace_back([lifted] { lifted.wait(); });
        getrlimit(RLIMIT_AS, &m_before);
        rlimit tight = m_before;
        tight.rlim_cur = static_cast<rlim_t>(mappedBytes() + spare);
        m_applied = setrlimit(RLIMIT_AS, &tight) == 0;
    }

    ~AddressSpaceLimit()
    {
        setrlimit(RLIMIT_AS, &m_before);
        m_lifted.set_value();
        for (auto& holder : m_holders)
            holder.join();
    }

    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

    bool applied() const noexcept { return m_applied; }

    // What the process maps now (VmSize).
    static std::size_t mappedBytes()
    {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0)
                return static_cast<std::size_t>(std::stoull(line.substr(7))) * 1024;
        return 0;
    }

private:
    std::promise<void> m_lifted;
    std::vector<std::thread> m_holders;
    rlimit m_before {};
    bool m_applied = false;
};
} // namespace Verod::Testing
