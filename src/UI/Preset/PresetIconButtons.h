#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Verod::UI::Preset
{
// Draws a white vector icon recoloured, centred in the bounds less 5 points, at most iconSize.
void drawRecolouredIcon(juce::Graphics& g, const juce::Drawable* icon, juce::Rectangle<int> bounds,
                        juce::Point<int> iconSize, juce::Colour colour);

// Opens and closes the save overlay; its owner installs the click handler.
class SaveButton : public juce::ToggleButton
{
public:
    SaveButton();
    void paintButton(juce::Graphics&, bool, bool) override;

private:
    std::unique_ptr<juce::Drawable> m_icon;
    std::unique_ptr<juce::Drawable> m_activeIcon;
    juce::Point<int> m_iconSize { 15, 15 };
};

// Switches the tooltips on and off; its owner listens to its state.
class InfoButton : public juce::ToggleButton
{
public:
    InfoButton();
    void paintButton(juce::Graphics&, bool, bool) override;

private:
    std::unique_ptr<juce::Drawable> m_icon;
    std::unique_ptr<juce::Drawable> m_activeIcon;
    juce::Point<int> m_iconSize { 18, 18 };
};
} // namespace Verod::UI::Preset
