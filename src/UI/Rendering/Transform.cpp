/*
 * Rebuilds the model matrix on each call, so values written through the references that
 * Transform's getters hand out show in the next matrix.
 */
#include "UI/Rendering/Transform.h"

#include <glm/gtc/matrix_transform.hpp>

namespace Verod::UI::Rendering
{

glm::mat4 Transform::getModelMatrix() const
{
    const glm::mat4 identity(1.0f);
    // The rightmost factor reaches the vertex first; reordering the product would move or skew the
    // drawable.
    return glm::translate(identity, m_position)
         * glm::rotate(identity, m_rotation.x, glm::vec3(1.0f, 0.0f, 0.0f))
         * glm::rotate(identity, m_rotation.y, glm::vec3(0.0f, 1.0f, 0.0f))
         * glm::rotate(identity, m_rotation.z, glm::vec3(0.0f, 0.0f, 1.0f))
         * glm::scale(identity, m_scale);
}

} // namespace Verod::UI::Rendering
