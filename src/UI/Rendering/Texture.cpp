#include "UI/Rendering/Texture.h"

#include "UI/Rendering/ZeroBuffer.h"

#include <glad/gl.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>

namespace Verod::UI::Rendering
{
namespace
{

// Largest band of zeros one clear uploads at a time (at least one row).
constexpr std::uint64_t k_clearBandBytes = 256 * 1024;

GLenum targetOf(TextureType type)
{
    return type == TextureType::Texture2D ? GL_TEXTURE_2D : 0;
}

GLenum pixelFormatOf(TextureFormat format)
{
    switch (format)
    {
        case TextureFormat::Red: return GL_RED;
        case TextureFormat::RG: return GL_RG;
        case TextureFormat::RGB: return GL_RGB;
        case TextureFormat::RGBA: return GL_RGBA;
    }
    return 0;
}

GLenum pixelTypeOf(TextureDataType dataType)
{
    switch (dataType)
    {
        case TextureDataType::Float: return GL_FLOAT;
        case TextureDataType::UnsignedByte: return GL_UNSIGNED_BYTE;
    }
    return 0;
}

GLint internalFormatOf(TextureDataType dataType, TextureFormat format)
{
    constexpr GLint floatFormats[] = { GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F };
    constexpr GLint byteFormats[] = { GL_R8, GL_RG8, GL_RGB8, GL_RGBA8 };
    const auto index = static_cast<std::uint32_t>(format);
    if (index > static_cast<std::uint32_t>(TextureFormat::RGBA))
        return 0;
    switch (dataType)
    {
        case TextureDataType::Float: return floatFormats[index];
        case TextureDataType::UnsignedByte: return byteFormats[index];
    }
    return 0;
}

std::uint32_t componentSizeOf(TextureDataType dataType)
{
    switch (dataType)
    {
        case TextureDataType::Float: return 4;
        case TextureDataType::UnsignedByte: return 1;
    }
    return 0;
}

std::uint32_t componentCountOf(TextureFormat format)
{
    switch (format)
    {
        case TextureFormat::RGBA: return 4;
        case TextureFormat::RGB: return 3;
        case TextureFormat::RG: return 2;
        case TextureFormat::Red: break;
    }
    return 1;
}

GLenum pixelFormatOfChannelCount(int channels)
{
    constexpr GLenum formats[] = { GL_RED, GL_RG, GL_RGB, GL_RGBA };
    return formats[channels - 1];
}

// OpenGL pads every row of client pixels to 4 bytes by default; our pixel rows are tightly
// packed (a 5-texel RGB row is 15 bytes), so uploads switch the padding off and restore it.
class ScopedTightUnpacking
{
public:
    ScopedTightUnpacking()
    {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_previousAlignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }

    ~ScopedTightUnpacking() { glPixelStorei(GL_UNPACK_ALIGNMENT, m_previousAlignment); }

    ScopedTightUnpacking(const ScopedTightUnpacking&) = delete;
    ScopedTightUnpacking& operator=(const ScopedTightUnpacking&) = delete;

private:
    GLint m_previousAlignment = 4;
};

} // namespace

Texture::Texture(TextureType type, TextureFormat format, TextureDataType dataType, bool useMipmaps)
    : m_useMipmaps(useMipmaps), m_type(type), m_format(format), m_dataType(dataType)
{
    glGenTextures(1, &m_id);
}

Texture::~Texture()
{
    glDeleteTextures(1, &m_id);
}

std::uint64_t Texture::levelByteCount(std::uint32_t width, std::uint32_t height, TextureFormat format,
                                      TextureDataType dataType) noexcept
{
    const std::uint64_t bytesPerTexel = componentSizeOf(dataType) * componentCountOf(format);
    return std::uint64_t { width } * height * bytesPerTexel;
}

void Texture::bind() const
{
    glBindTexture(targetOf(m_type), m_id);
}

void Texture::unbind() const
{
    glBindTexture(targetOf(m_type), 0);
}

bool Texture::isTwoDimensional() const noexcept
{
    return m_type == TextureType::Texture2D;
}

void Texture::bindToTextureUnit(unsigned unit) const
{
    glActiveTexture(GL_TEXTURE0 + unit);
    bind();
}

void Texture::setTextureWrappingType(TextureWrappingType wrappingType)
{
    m_wrappingType = wrappingType;
    bind();
    if (isTwoDimensional() && wrappingType == TextureWrappingType::ClampToEdge)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    unbind();
}

void Texture::setTextureFilteringType(TextureFilteringType filteringType)
{
    m_filteringType = filteringType;
    bind();
    if (isTwoDimensional())
    {
        // Mipmap levels are never generated; the mipmap filters only take effect if a caller
        // supplies the levels itself.
        if (filteringType == TextureFilteringType::Linear)
        {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_useMipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        else if (filteringType == TextureFilteringType::Nearest)
        {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            m_useMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
    }
    unbind();
}

void Texture::setDimensions(unsigned width, unsigned height)
{
    if (width == m_width && height == m_height)
        return;

    m_width = width;
    m_height = height;
    bind();
    if (isTwoDimensional())
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormatOf(m_dataType, m_format), static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, pixelFormatOf(m_format), pixelTypeOf(m_dataType), nullptr);
    unbind();
    clear();
}

void Texture::clear()
{
    bind();
    if (isTwoDimensional())
    {
        // A texture larger than OpenGL accepts has no storage to clear, and its zeros could
        // need more memory than the process can have.
        GLint maximumSide = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximumSide);
        const bool fits = m_width <= static_cast<std::uint32_t>(maximumSide)
                       && m_height <= static_cast<std::uint32_t>(maximumSide);
        // The zeros go up in bands of rows from one small buffer: zeros for the whole level (16 MB
        // for the sprite) would stay resident for the life of the process.
        const auto rowBytes = levelByteCount(m_width, 1, m_format, m_dataType);
        const auto bandRows = rowBytes > 0 ? std::max<std::uint64_t>(k_clearBandBytes / rowBytes, 1) : 0;
        const auto* zeros = fits && bandRows > 0 ? getZeroBuffer(static_cast<std::size_t>(bandRows * rowBytes)) : nullptr;
        if (zeros != nullptr)
        {
            const ScopedTightUnpacking tightUnpacking;
            const auto internalFormat = internalFormatOf(m_dataType, m_format);
            const auto pixelFormat = pixelFormatOf(m_format);
            const auto pixelType = pixelTypeOf(m_dataType);
            glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, static_cast<GLsizei>(m_width),
                         static_cast<GLsizei>(m_height), 0, pixelFormat, pixelType, nullptr);
            for (std::uint32_t row = 0; row < m_height;)
            {
                const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(bandRows, m_height - row));
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(row), static_cast<GLsizei>(m_width),
                                static_cast<GLsizei>(rows), pixelFormat, pixelType, zeros);
                row += rows;
            }
        }
    }
    unbind();
}

void Texture::loadImageFromMemory(const void* data, std::uint64_t size)
{
    // stb_image reads its length as an int; a null or larger block is never decoded.
    if (data == nullptr || size > static_cast<std::uint64_t>(INT_MAX))
        return;

    // Image rows run top to bottom, texture rows bottom to top: flipping on load puts the
    // image's top row at v = 1. The setting is process-wide and every load here wants it.
    stbi_set_flip_vertically_on_load(1);
    // Decoded at the texture's own channel count, so that no channel the texture drops is ever
    // held: stb_image turns RGB into grey by weights that add up to 1, so a grey picture with
    // alpha fits a two-channel texture exactly.
    const auto channels = static_cast<int>(componentCountOf(m_format));
    int width = 0;
    int height = 0;
    int channelsInFile = 0;
    stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &width,
                                            &height, &channelsInFile, channels);
    if (pixels == nullptr)
        return;

    const bool matches = static_cast<std::uint32_t>(width) == m_width && static_cast<std::uint32_t>(height) == m_height;
    if (matches)
    {
        bind();
        if (isTwoDimensional())
        {
            const ScopedTightUnpacking tightUnpacking;
            glTexImage2D(GL_TEXTURE_2D, 0, internalFormatOf(m_dataType, m_format), width, height, 0,
                         pixelFormatOfChannelCount(channels), GL_UNSIGNED_BYTE, pixels);
        }
        unbind();
    }
    stbi_image_free(pixels);
}

} // namespace Verod::UI::Rendering
