/*
 * Uploads the six vertices of a square once, at construction, and sets the count and mode that the
 * inherited drawInstanced() uses. Only positions and texture coordinates carry values; normals and
 * tangents are zero.
 */
#include "UI/Rendering/Rectangle.h"

#include "UI/Rendering/VertexArray.h"

#include <array>

namespace Verod::UI::Rendering
{
namespace
{

// position (3), normal (3), texture coordinate (2), tangent (3)
constexpr std::array<float, 6 * VertexArray::k_floatsPerVertex> k_vertices = {
    -0.5f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.5f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.5f,  0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f,
    -0.5f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
     0.5f,  0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f,
    -0.5f,  0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f,
};

} // namespace

Rectangle::Rectangle()
{
    m_vertexArray = std::make_unique<VertexArray>();
    // sizeof covers the whole array: 6 vertices of 11 floats are 264 bytes.
    m_vertexArray->getBuffer().upload(k_vertices.data(), static_cast<std::uint32_t>(sizeof(k_vertices)),
                                      BufferUsageMode::StaticDraw);
    // Must equal the number of rows in k_vertices, since a larger count would draw vertices beyond
    // the uploaded data.
    m_vertexCount = 6;
    m_primitiveType = RenderingPrimitiveType::Triangles;
}

Rectangle::~Rectangle() = default;

} // namespace Verod::UI::Rendering
