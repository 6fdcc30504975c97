#pragma once

#include "UI/Rendering/RenderingResource.h"

#include <cstdint>

namespace Verod::UI::Rendering
{

// Values outside these enumerations select OpenGL enumerant 0, which OpenGL rejects without
// touching the texture.
enum class TextureType : std::uint32_t
{
    Texture2D = 0,
};

enum class TextureFormat : std::uint32_t
{
    Red = 0,
    RG = 1,
    RGB = 2,
    RGBA = 3,
};

enum class TextureDataType : std::uint32_t
{
    Float = 1,
    UnsignedByte = 2,
};

enum class TextureWrappingType : std::uint32_t
{
    ClampToEdge = 0,
};

enum class TextureFilteringType : std::uint32_t
{
    Nearest = 0,
    Linear = 1,
};

// A texture object. Every operation binds the texture to its target and unbinds it again before
// returning, except bindToTextureUnit. A texture whose type is not Texture2D only ever binds and
// unbinds: it never gets storage, parameters or pixels.
class Texture : public RenderingResource
{
public:
    // Generates the texture name; the recorded size starts at 0 x 0 and no storage exists yet.
    Texture(TextureType type, TextureFormat format, TextureDataType dataType, bool useMipmaps);
    ~Texture() override;

    void bindToTextureUnit(unsigned unit) const;

    // Replaces level 0 with zeros: transparent black for RGBA.
    void clear();

    // Decodes a PNG (or any format stb_image reads) at 8 bits per channel, as many channels as the
    // texture's format has (Red: grey; RG: grey and alpha; RGB; RGBA), and uploads it with its top
    // row at v = 1. An image that fails to decode or whose size differs from the texture's leaves
    // the texture unchanged.
    void loadImageFromMemory(const void* data, std::uint64_t size);

    void setTextureWrappingType(TextureWrappingType wrappingType);
    void setTextureFilteringType(TextureFilteringType filteringType);

    // Reallocates level 0 and clears it; the same size as before does nothing.
    void setDimensions(unsigned width, unsigned height);

    unsigned getWidth() const noexcept { return m_width; }
    unsigned getHeight() const noexcept { return m_height; }

    // Bytes of one full level-0 image: width x height x bytes per texel, in 64 bits because a
    // large float texture exceeds 32 bits (16384 x 16384 RGBA float is exactly 2^32).
    static std::uint64_t levelByteCount(std::uint32_t width, std::uint32_t height, TextureFormat format,
                                        TextureDataType dataType) noexcept;

private:
    void bind() const;
    void unbind() const;
    bool isTwoDimensional() const noexcept;

    bool m_useMipmaps;
    TextureType m_type;
    TextureFormat m_format;
    TextureDataType m_dataType;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    TextureWrappingType m_wrappingType = TextureWrappingType::ClampToEdge;
    TextureFilteringType m_filteringType = TextureFilteringType::Nearest;
};

} // namespace Verod::UI::Rendering
