/*
 * Exposes the encoded sprite bytes as a span without copying or decoding them;
 * Texture::loadImageFromMemory() does the decoding.
 */
#include "UI/Rendering/SpriteImage.h"

#include "VerodImageData.h"

namespace Verod::UI::Rendering
{

std::span<const std::uint8_t> getSpriteImage() noexcept
{
    return { reinterpret_cast<const std::uint8_t*>(Assets::Images::Sprite_png),
             static_cast<std::size_t>(Assets::Images::Sprite_pngSize) };
}

} // namespace Verod::UI::Rendering
