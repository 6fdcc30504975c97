/*
 * Creates the OpenGL wrappers and passes their ownership to the caller. Shaders and programs are
 * complete once constructed, while a texture also needs its wrapping, filtering and size set. The
 * context must be current for all of it.
 */
#include "UI/Rendering/RenderingResourceFactory.h"

namespace Verod::UI::Rendering::RenderingResourceFactory
{

std::unique_ptr<Texture> createTextureResource(unsigned width, unsigned height, TextureType type,
                                               TextureFormat format, TextureDataType dataType,
                                               TextureWrappingType wrappingType,
                                               TextureFilteringType filteringType, bool useMipmaps)
{
    // The mipmap choice goes in at construction because setTextureFilteringType() reads it to pick
    // the minifying filter.
    auto texture = std::make_unique<Texture>(type, format, dataType, useMipmaps);
    texture->setTextureWrappingType(wrappingType);
    // OpenGL's default minifying filter expects mipmap levels, so a texture with only level 0
    // would be incomplete without this call.
    texture->setTextureFilteringType(filteringType);
    // The new texture records 0 x 0, so any other size allocates and clears the storage.
    texture->setDimensions(width, height);
    return texture;
}

std::unique_ptr<Shader> createShaderResource(const char* source, ShaderType type)
{
    return std::make_unique<Shader>(source, type);
}

std::unique_ptr<Program> createProgramResource(const Shader& vertex, const Shader& fragment)
{
    return std::make_unique<Program>(vertex, fragment);
}

} // namespace Verod::UI::Rendering::RenderingResourceFactory
