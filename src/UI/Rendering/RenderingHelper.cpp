/*
 * Switches OpenGL blending on and off for the whole context; switching it off leaves the blend
 * function set.
 */
#include "UI/Rendering/RenderingHelper.h"

#include <glad/gl.h>

namespace Verod::UI::Rendering::RenderingHelper
{

void enableDefaultAlphaBlending()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void disableAlphaBlending()
{
    glDisable(GL_BLEND);
}

} // namespace Verod::UI::Rendering::RenderingHelper
