#pragma once

#include "UI/Rendering/Transform.h"

#include <cstdint>
#include <memory>

namespace Verod::UI::Rendering
{

class VertexArray;

enum class RenderingPrimitiveType : std::uint32_t
{
    Triangles = 0,
    TriangleStrip = 1,
    LineStrip = 2,
    LinesAdjacency = 3,
    Lines = 4,
    Points = 5,
};

// A drawable: a vertex array drawn instanced in one primitive mode, with its placement. Owns the
// vertex array, so it must be destroyed with the OpenGL context current.
class RenderingObject
{
public:
    RenderingObject();
    virtual ~RenderingObject();

    RenderingObject(const RenderingObject&) = delete;
    RenderingObject& operator=(const RenderingObject&) = delete;

    // Draws every vertex, instances times; without a vertex array it makes no OpenGL call.
    void drawInstanced(std::uint64_t instances) const;

    Transform& getTransform() noexcept { return m_transform; }
    void setPrimitiveType(RenderingPrimitiveType primitiveType) noexcept { m_primitiveType = primitiveType; }

protected:
    std::unique_ptr<VertexArray> m_vertexArray;
    std::uint64_t m_vertexCount = 0;
    RenderingPrimitiveType m_primitiveType = RenderingPrimitiveType::Triangles;
    Transform m_transform;
};

} // namespace Verod::UI::Rendering
