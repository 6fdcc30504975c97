/*
 * Links two shaders into a program and sets its uniforms by name. A failed link is kept in
 * m_linked instead of being thrown. The set() overloads share one path: look up the location,
 * return false if it is negative, otherwise write with the glUniform call for that type. Those
 * calls act on the current program, not on m_id, which is why use() has to come first.
 */
#include "UI/Rendering/Program.h"

#include "UI/Rendering/Shader.h"

#include <glad/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include <array>

namespace Verod::UI::Rendering
{

Program::Program(const Shader& vertex, const Shader& fragment)
{
    m_id = glCreateProgram();
    glAttachShader(m_id, vertex.getId());
    glAttachShader(m_id, fragment.getId());
    glLinkProgram(m_id);

    GLint linked = GL_FALSE;
    glGetProgramiv(m_id, GL_LINK_STATUS, &linked);
    m_linked = linked == GL_TRUE;
    if (!m_linked)
    {
        // Read so that a debugger can show it; nobody reports it.
        std::array<GLchar, 4096> log {};
        glGetProgramInfoLog(m_id, static_cast<GLsizei>(log.size()), nullptr, log.data());
    }
}

Program::~Program()
{
    glDeleteProgram(m_id);
}

int Program::locationOf(const std::string& name) const
{
    // Gives -1 for a name that is not an active uniform, which includes one the shaders declare
    // but the linker dropped as unused.
    return glGetUniformLocation(m_id, name.c_str());
}

bool Program::set(const std::string& name, const int& value) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    glUniform1i(location, value);
    return true;
}

bool Program::set(const std::string& name, const float& value) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    glUniform1f(location, value);
    return true;
}

bool Program::set(const std::string& name, const glm::mat4& value) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    // No transposing: glm stores matrices column by column, as OpenGL reads them.
    glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
    return true;
}

bool Program::set(const std::string& name, const std::vector<float>& values) const
{
    const auto location = locationOf(name);
    if (location < 0)
        return false;
    // The bare array name locates element 0, and the count is in elements: 56 values fill
    // uScales[0] to uScales[55].
    glUniform1fv(location, static_cast<GLsizei>(values.size()), values.data());
    return true;
}

void Program::use() const
{
    glUseProgram(m_id);
}

void Program::unuse() const
{
    glUseProgram(0);
}

} // namespace Verod::UI::Rendering
