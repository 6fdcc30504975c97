#pragma once

#include "UI/Rendering/Program.h"
#include "UI/Rendering/Shader.h"
#include "UI/Rendering/Texture.h"

#include <memory>

namespace Verod::UI::Rendering::RenderingResourceFactory
{

// A texture with allocated, zero-cleared storage of the given size.
std::unique_ptr<Texture> createTextureResource(unsigned width, unsigned height, TextureType type,
                                               TextureFormat format, TextureDataType dataType,
                                               TextureWrappingType wrappingType,
                                               TextureFilteringType filteringType, bool useMipmaps);

// A compiled shader from one null-terminated source text.
std::unique_ptr<Shader> createShaderResource(const char* source, ShaderType type);

// A program linked from the two shaders.
std::unique_ptr<Program> createProgramResource(const Shader& vertex, const Shader& fragment);

} // namespace Verod::UI::Rendering::RenderingResourceFactory
