#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::UI::Components
{
// The top bar's picture toggle that opens and closes the edit page. It never draws text.
// Message thread only.
class EditButton : public juce::ToggleButton
{
public:
    EditButton();
    ~EditButton() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Image m_onImage;
    juce::Image m_offImage;
};
} // namespace Verod::UI::Components
