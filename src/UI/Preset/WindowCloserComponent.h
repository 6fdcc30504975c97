#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Verod::UI::Preset
{
// An invisible layer over the whole editor: the first press anywhere on it hides the layer and
// asks its owner to close whatever it guards (the preset window or the save overlay).
class WindowCloserComponent : public juce::Component
{
public:
    void paint(juce::Graphics&) override {}

    void mouseDown(const juce::MouseEvent&) override
    {
        setVisible(false);
        if (onCloseRequested)
            onCloseRequested();
    }

    std::function<void()> onCloseRequested;
};
} // namespace Verod::UI::Preset
