#pragma once

#include "Core/Sampler/SampleBankManagerListener.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The frame of the on-screen keyboard: a centred 844 x 90 keyboard over MIDI 48 to 71, or the
// keyboard filling the whole section while the bank view is shown.
//
// Until the instrument's own keyboard with its bank rows exists, the framework's keyboard on
// the processor's keyboard state stands in; the bank view, indicator and edit mode switches
// are kept here so the editor's switching rules already hold.
class KeyboardSection : public juce::Component, public Verod::Core::Sampler::SampleBankManagerListener
{
public:
    explicit KeyboardSection(Verod::Plugin::PluginAudioProcessor& processor);
    ~KeyboardSection() override;

    void showBanks(bool shouldShow);
    void showIndicator(bool shouldShow) { m_indicatorShown = shouldShow; }
    void setEditMode(bool isEditing) { m_editMode = isEditing; }

    bool areBanksShown() const { return m_banksShown; }
    bool isIndicatorShown() const { return m_indicatorShown; }
    bool isEditMode() const { return m_editMode; }
    juce::Component& getKeyboard() { return m_keyboard; }

    void paint(juce::Graphics&) override {}
    void resized() override;

    void onSampleBankLoaded(const Verod::Core::Sampler::SampleBankManager&, int) override {}
    void onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager&, int) override {}

private:
    Verod::Plugin::PluginAudioProcessor& m_processor;
    juce::MidiKeyboardComponent m_keyboard;
    bool m_banksShown = false;
    bool m_indicatorShown = false;
    bool m_editMode = false;
};
} // namespace Verod::UI::Layout
