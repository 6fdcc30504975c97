/*
 * Holds the shared error stream and the fatal exit.
 */
#include "Core/Error.h"

#include <iostream>

namespace Verod::Core
{

std::ostream* Error::s_output = &std::cerr;

void fatal(const char* text) noexcept
{
    // The temporary dies here, so the line is flushed before terminate.
    Error() << text;
    std::terminate();
}

} // namespace Verod::Core
