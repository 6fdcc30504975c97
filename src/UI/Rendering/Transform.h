#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Verod::UI::Rendering
{

// Placement of a drawable: a vertex is scaled, rotated about z, then y, then x (right-handed,
// radians), then translated.
class Transform
{
public:
    glm::mat4 getModelMatrix() const;

    glm::vec3& getPosition() noexcept { return m_position; }
    glm::vec3& getRotation() noexcept { return m_rotation; }
    glm::vec3& getScale() noexcept { return m_scale; }

private:
    glm::vec3 m_position { 0.0f, 0.0f, 0.0f };
    glm::vec3 m_rotation { 0.0f, 0.0f, 0.0f };
    glm::vec3 m_scale { 1.0f, 1.0f, 1.0f };
};

} // namespace Verod::UI::Rendering
