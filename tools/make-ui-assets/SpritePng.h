#pragma once

#include <juce_core/juce_core.h>

namespace Verod::Tools
{
// The sprite as PNG bytes: a white disc of radius size / 2 centred in a size x size square,
// transparent black outside; inside, the alpha falls linearly from 255 on the top row to 0 on
// the bottom row. Encoded straight from straight (not premultiplied) RGBA, so every white pixel
// stays exactly white at every alpha.
juce::MemoryBlock makeSpritePng (int size);
} // namespace Verod::Tools
