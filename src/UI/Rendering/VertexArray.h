#pragma once

#include "UI/Rendering/Buffer.h"
#include "UI/Rendering/RenderingResource.h"

namespace Verod::UI::Rendering
{

// A vertex array over one interleaved float buffer, 11 floats (44 bytes) per vertex:
// location 0 position (3), 1 normal (3), 2 texture coordinate (2), 3 tangent (3).
class VertexArray : public RenderingResource
{
public:
    VertexArray();
    // Deletes the vertex array, then (as a member) its buffer.
    ~VertexArray() override;

    // The vertex buffer, for the drawable that fills it.
    Buffer& getBuffer() noexcept { return m_buffer; }

    static constexpr int k_floatsPerVertex = 11;

private:
    Buffer m_buffer { BufferType::Array };
};

} // namespace Verod::UI::Rendering
