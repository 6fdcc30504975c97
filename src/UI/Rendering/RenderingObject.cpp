/*
 * Draws a vertex array instanced. The base class leaves the array empty and the count at 0; a
 * derived class such as Rectangle fills both in its constructor. The transform is not applied
 * here, so the caller has to hand it to the shader.
 */
#include "UI/Rendering/RenderingObject.h"

#include "UI/Rendering/VertexArray.h"

#include <glad/gl.h>

namespace Verod::UI::Rendering
{
namespace
{

// A value outside the enumeration draws mode 0, which is points.
GLenum modeOf(RenderingPrimitiveType primitiveType)
{
    switch (primitiveType)
    {
        case RenderingPrimitiveType::Triangles: return GL_TRIANGLES;
        case RenderingPrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
        case RenderingPrimitiveType::LineStrip: return GL_LINE_STRIP;
        case RenderingPrimitiveType::LinesAdjacency: return GL_LINES_ADJACENCY;
        case RenderingPrimitiveType::Lines: return GL_LINES;
        case RenderingPrimitiveType::Points: return GL_POINTS;
    }
    return 0;
}

} // namespace

RenderingObject::RenderingObject() = default;

// Defined here because deleting the vertex array needs its complete type, which the header only
// forward-declares.
RenderingObject::~RenderingObject() = default;

void RenderingObject::drawInstanced(std::uint64_t instances) const
{
    if (m_vertexArray == nullptr)
        return;

    glBindVertexArray(m_vertexArray->getId());
    glHint(GL_FRAGMENT_SHADER_DERIVATIVE_HINT, GL_NICEST);
    // Both counts are narrowed from 64 bits to GLsizei, so they must fit in an int.
    glDrawArraysInstanced(modeOf(m_primitiveType), 0, static_cast<GLsizei>(m_vertexCount),
                          static_cast<GLsizei>(instances));
    // Leaves no vertex array bound, so a caller that had its own bound must bind it again.
    glBindVertexArray(0);
}

} // namespace Verod::UI::Rendering
