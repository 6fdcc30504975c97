#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI::Components
{
// The editor's resize grip, drawn by the look-and-feel; dragging it goes through the editor's
// constrainer, so its limits and fixed aspect ratio hold.
class CornerResizer : public juce::ResizableCornerComponent
{
public:
    using juce::ResizableCornerComponent::ResizableCornerComponent;

    void paint(juce::Graphics& g) override { juce::ResizableCornerComponent::paint(g); }
};
} // namespace Verod::UI::Components
