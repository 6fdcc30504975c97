#include "UI/Rendering/VertexArray.h"

#include <glad/gl.h>

#include <cstdint>

namespace Verod::UI::Rendering
{
namespace
{

struct Attribute
{
    GLuint location;
    GLint components;
    std::uintptr_t byteOffset;
};

constexpr Attribute k_layout[] = {
    { 0, 3, 0 },  // position
    { 1, 3, 12 }, // normal
    { 2, 2, 24 }, // texture coordinate
    { 3, 3, 32 }, // tangent
};

constexpr GLsizei k_stride = VertexArray::k_floatsPerVertex * sizeof(float);

} // namespace

VertexArray::VertexArray()
{
    glGenVertexArrays(1, &m_id);
    glBindVertexArray(m_id);
    // The array-buffer binding is not part of the vertex array: it stays bound afterwards.
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer.getId());
    for (const auto& attribute : k_layout)
    {
        glVertexAttribPointer(attribute.location, attribute.components, GL_FLOAT, GL_FALSE, k_stride,
                              reinterpret_cast<const void*>(attribute.byteOffset));
        glEnableVertexAttribArray(attribute.location);
    }
    glBindVertexArray(0);
}

VertexArray::~VertexArray()
{
    glDeleteVertexArrays(1, &m_id);
}

} // namespace Verod::UI::Rendering
