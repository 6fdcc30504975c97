#pragma once

namespace Verod::UI::Rendering::Shaders
{

// The visualiser's GLSL 4.10 sources, null-terminated. Both declare per-instance arrays of 56.
extern const char* const VisualizationVertex;
extern const char* const VisualizationFragment;

} // namespace Verod::UI::Rendering::Shaders
