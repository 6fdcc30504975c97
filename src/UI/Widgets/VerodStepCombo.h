#pragma once

#include "Core/Phrase/Phrase.h"
#include "UI/Widgets/FrameTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Verod::UI::Components
{
// A row of numbered cells showing which step of a phrase sounds. A combo box only for its items
// and selection: it ignores the mouse and polls the phrase 30 times a second on the message
// thread (the phrase's position is written by the audio thread and read without a lock), at
// most once per tick of the display clock.
class VerodStepCombo : public juce::ComboBox
{
public:
    VerodStepCombo (juce::String name, Verod::Core::Phrase::Phrase& phrase);
    ~VerodStepCombo() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // One poll of the phrase.
    void timerCallback();
    int getPollsPerSecond() const noexcept { return k_pollsPerSecond; }

private:
    std::vector<juce::Rectangle<float>> m_cells;
    Verod::Core::Phrase::Phrase& m_phrase;
    static constexpr int k_pollsPerSecond = 30;
    Verod::UI::Widgets::FrameTicker m_ticker { k_pollsPerSecond, [this] { timerCallback(); } };
};
} // namespace Verod::UI::Components
