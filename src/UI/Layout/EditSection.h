#pragma once

#include "UI/Layout/EditFXSection.h"
#include "UI/Layout/EditPhraseSection.h"
#include "UI/Layout/EditSampleSection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The edit page: the sample section, the phrase section and the effects row stacked over one
// picture. Each opening builds a new page, so it always starts from the processor's current
// state. Presses on the page's own background go through to the editor beneath.
class EditSection : public juce::Component
{
public:
    explicit EditSection(Verod::Plugin::PluginAudioProcessor& processor);
    ~EditSection() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    EditSampleSection& getSampleSection() { return m_sampleSection; }
    EditPhraseSection& getPhraseSection() { return m_phraseSection; }
    EditFXSection& getEffectsRow() { return m_effectsRow; }

    // Hands over the page's picture (3.4 MB of pixels at half its size, 13 MB whole); the page decodes it again when next
    // painted. Whoever takes it chooses the thread it is freed on: its OpenGL texture goes with
    // it only when it is freed with the editor's context current.
    juce::Image releaseBackground() { return std::exchange(m_background, juce::Image()); }

private:
    Verod::Plugin::PluginAudioProcessor& m_processor;
    juce::Image m_background;
    bool m_backgroundWantedHalf = false;
    EditSampleSection m_sampleSection;
    EditFXSection m_effectsRow;
    EditPhraseSection m_phraseSection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditSection)
};
} // namespace Verod::UI::Layout
