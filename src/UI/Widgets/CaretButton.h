#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Verod::UI::Components
{
// A left or right caret on a translucent white tile. Runs onMouseDown the moment any mouse
// button presses it; nothing happens on release. Message thread only.
class CaretButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit CaretButton (bool left);
    ~CaretButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onMouseDown;

private:
    bool m_isLeft;
    juce::Rectangle<float> m_area;
    juce::Image m_image;
};
} // namespace Verod::UI::Components
