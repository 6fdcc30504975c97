#pragma once

#include "UI/Rendering/RenderingResource.h"

#include <cstdint>

namespace Verod::UI::Rendering
{

enum class ShaderType : std::uint32_t
{
    Vertex = 0,
    Geometry = 1,
    Fragment = 2,
};

// A compiled shader object. A source that does not compile still yields an object; its log is
// read and dropped, and a program linked from it simply has no uniforms.
class Shader : public RenderingResource
{
public:
    // source: one null-terminated GLSL text.
    Shader(const char* source, ShaderType type);
    ~Shader() override;
};

} // namespace Verod::UI::Rendering
