#pragma once

#include <cstdint>
#include <span>

namespace Verod::UI::Rendering
{

// The encoded sprite picture (PNG, 1024 x 1024 RGBA) that the renderer uploads: a white disc
// filling the square, transparent black around it, its alpha falling linearly from 255 at the
// top row to 0 at the bottom row.
std::span<const std::uint8_t> getSpriteImage() noexcept;

} // namespace Verod::UI::Rendering
