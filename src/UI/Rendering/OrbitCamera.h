#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

namespace Verod::UI::Rendering
{

// A camera looking from a movable eye at a fixed target: right-handed eye space, OpenGL clip
// depth from -1 to 1. Holds no OpenGL object.
class OrbitCamera
{
public:
    // fieldOfView: vertical, in degrees.
    OrbitCamera(glm::vec3 position, glm::vec3 target, float fieldOfView, float nearPlane, float farPlane,
                glm::vec3 up);
    virtual ~OrbitCamera() = default;

    glm::vec3& getPosition() noexcept { return m_position; }

    glm::mat4 getView() const;
    // Only the aspect ratio width / height matters.
    glm::mat4 getProjection(std::int64_t width, std::int64_t height) const;

private:
    glm::vec3 m_position;
    glm::vec3 m_target;
    float m_fov;
    float m_near;
    float m_far;
    glm::vec3 m_up;
};

} // namespace Verod::UI::Rendering
