#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Verod::Tools
{
// Draws the picture called `name` at width x height pixels; an invalid image for unknown names.
juce::Image drawPicture (const juce::String& name, int width, int height);
} // namespace Verod::Tools
