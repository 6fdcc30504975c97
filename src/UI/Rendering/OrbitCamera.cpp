/*
 * Builds the view and projection matrices afresh on each call, so a position changed through
 * getPosition() shows in the next getView().
 */
#include "UI/Rendering/OrbitCamera.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace Verod::UI::Rendering
{

OrbitCamera::OrbitCamera(glm::vec3 position, glm::vec3 target, float fieldOfView, float nearPlane,
                         float farPlane, glm::vec3 up)
    : m_position(position), m_target(target), m_fov(fieldOfView), m_near(nearPlane), m_far(farPlane), m_up(up)
{
}

glm::mat4 OrbitCamera::getView() const
{
    // The eye must differ from the target and must not lie along m_up from it, or the view axes
    // are undefined.
    return glm::lookAtRH(m_position, m_target, m_up);
}

glm::mat4 OrbitCamera::getProjection(std::int64_t width, std::int64_t height) const
{
    constexpr float degreesToRadians = 0.017453292f;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    // At 90 degrees the half angle is 45 and its tangent 1, so projection[1][1] becomes 1.
    const float tanHalfFov = std::tan(m_fov * degreesToRadians * 0.5f);

    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / (aspect * tanHalfFov);
    projection[1][1] = 1.0f / tanHalfFov;
    // glm indexes the column first: [2][3] copies -z into clip w, and after the division z =
    // -m_near lands at depth -1 and z = -m_far at 1.
    projection[2][2] = -(m_far + m_near) / (m_far - m_near);
    projection[2][3] = -1.0f;
    projection[3][2] = -(2.0f * m_far * m_near) / (m_far - m_near);
    return projection;
}

} // namespace Verod::UI::Rendering
