#pragma once

#include <cstddef>
#include <cstdint>

namespace Verod::UI::Rendering
{

// At least byteCount zero bytes, shared by every texture clear on the OpenGL thread. The storage
// grows to the largest request so far and lives until the process ends. Returns null when the
// bytes cannot be allocated, so that the caller skips its clear instead of throwing.
const std::uint8_t* getZeroBuffer(std::size_t byteCount) noexcept;

} // namespace Verod::UI::Rendering
