#pragma once

namespace Verod::UI::Rendering::RenderingHelper
{

// Blending for straight (not premultiplied) alpha: source alpha, one minus source alpha.
void enableDefaultAlphaBlending();
void disableAlphaBlending();

} // namespace Verod::UI::Rendering::RenderingHelper
