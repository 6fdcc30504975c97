/*
 * Compiles one GLSL source into a shader object. The constructor keeps no record of a failed
 * compilation; it surfaces later, when Program links the shader and isLinked() returns false.
 */
#include "UI/Rendering/Shader.h"

#include <glad/gl.h>

#include <array>

namespace Verod::UI::Rendering
{
namespace
{

GLenum shaderKindOf(ShaderType type)
{
    switch (type)
    {
        case ShaderType::Vertex: return GL_VERTEX_SHADER;
        case ShaderType::Geometry: return GL_GEOMETRY_SHADER;
        case ShaderType::Fragment: return GL_FRAGMENT_SHADER;
    }
    return 0;
}

} // namespace

Shader::Shader(const char* source, ShaderType type)
{
    m_id = glCreateShader(shaderKindOf(type));
    // With null lengths OpenGL reads up to the terminator. It copies the text, so source need not
    // outlive the call.
    glShaderSource(m_id, 1, &source, nullptr);
    glCompileShader(m_id);

    GLint compiled = GL_FALSE;
    glGetShaderiv(m_id, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        // Read so that a debugger can show it; nobody reports it.
        std::array<GLchar, 4096> log {};
        glGetShaderInfoLog(m_id, static_cast<GLsizei>(log.size()), nullptr, log.data());
    }
}

Shader::~Shader()
{
    // A shader still attached to a program is only marked for deletion and goes once that program
    // is deleted.
    glDeleteShader(m_id);
}

} // namespace Verod::UI::Rendering
