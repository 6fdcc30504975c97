#pragma once

#include <exception>
#include <ostream>

namespace Verod::Core
{

// Writes one diagnostic line to the shared error stream. Values are streamed in; the line
// ends (newline and flush) when the writer goes out of scope, so a writer lives for one
// statement. Safe on any thread, the audio thread included: it only reads s_output.
class Error
{
public:
    // Points at std::cerr from static initialisation on; nothing in the program changes it.
    static std::ostream* s_output;

    Error() noexcept : m_output(s_output) {}
    ~Error() { *m_output << std::endl; }

    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;

    // noexcept on purpose: a failure while reporting a failure ends the process.
    template <typename T>
    Error& operator<<(const T& value) noexcept
    {
        *m_output << value;
        return *this;
    }

private:
    std::ostream* m_output;
};

// Writes text as a line of its own and ends the process.
[[noreturn]] void fatal(const char* text) noexcept;

} // namespace Verod::Core

// Both checks stay active in release builds: a broken invariant ends the process with the
// condition, the source path and the line. CORE_FATAL_CHECK is for results the render path
// cannot continue without (engine result codes, rendered frame counts).
#define VEROD_CORE_CHECK_FAILED(opening, conditionText)                                         \
    do                                                                                          \
    {                                                                                           \
        ::Verod::Core::Error() << opening << conditionText << "` failed at `" << __FILE__       \
                               << "`:" << static_cast<int>(__LINE__);                          \
        std::terminate();                                                                       \
    } while (false)

#define CORE_ASSERT(...)                                                                        \
    do                                                                                          \
    {                                                                                           \
        if (!(__VA_ARGS__))                                                                     \
            VEROD_CORE_CHECK_FAILED("Assertion `", #__VA_ARGS__);                               \
    } while (false)

#define CORE_FATAL_CHECK(...)                                                                   \
    do                                                                                          \
    {                                                                                           \
        if (!(__VA_ARGS__))                                                                     \
            VEROD_CORE_CHECK_FAILED("Fatal error `", #__VA_ARGS__);                             \
    } while (false)
