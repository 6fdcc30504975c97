#pragma once

#include <sstream>
#include <string>

namespace Verod::Core
{

// The exception for bad input data (a bank file that cannot be opened, parsed, validated or
// read). Thrown by value, caught by reference; broken invariants are not exceptions, they end
// the process (see Error.h). Never used on the audio thread.
class Exception
{
public:
    Exception() = default;

    // Appends the value's text as a stream writes it (paths are written quoted).
    // noexcept on purpose: running out of memory while building an error message ends the process.
    template <typename T>
    Exception& operator<<(const T& value) noexcept
    {
        std::stringstream stream(std::ios::in | std::ios::out);
        stream << m_message << value;
        m_message = stream.str();
        return *this;
    }

    const std::string& getMessage() const noexcept { return m_message; }

private:
    std::string m_message;
};

} // namespace Verod::Core
