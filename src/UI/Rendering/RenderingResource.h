#pragma once

#include <cstdint>

namespace Verod::UI::Rendering
{

// Owns exactly one OpenGL object. Every wrapper creates its object when constructed and deletes
// it when destroyed, both on the thread whose context is current; none reports a failure.
class RenderingResource
{
public:
    virtual ~RenderingResource() = default;

    RenderingResource(const RenderingResource&) = delete;
    RenderingResource& operator=(const RenderingResource&) = delete;

    std::uint32_t getId() const noexcept { return m_id; }

protected:
    RenderingResource() = default;

    std::uint32_t m_id = 0;
};

} // namespace Verod::UI::Rendering
