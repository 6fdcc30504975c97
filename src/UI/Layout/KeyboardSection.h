#pragma once

#include "Core/Sampler/SampleBankManagerListener.h"
#include "UI/Components/CustomKeyboardComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The frame of the on-screen keyboard: a centred 844 x 90 keyboard over MIDI 48 to 71, or the
// keyboard filling the whole section while the bank view is shown. The bank view, indicator
// and edit mode switches go on to the keyboard; the section keeps their states as well, so
// the editor's switching rules can be checked without reaching into the keyboard.
class KeyboardSection : public juce::Component, public Verod::Core::Sampler::SampleBankManagerListener
{
public:
    explicit KeyboardSection(Verod::Plugin::PluginAudioProcessor& processor);
    ~KeyboardSection() override;

    void showBanks(bool shouldShow);
    void showIndicator(bool shouldShow);
    void setEditMode(bool isEditing);

    bool areBanksShown() const { return m_banksShown; }
    bool isIndicatorShown() const { return m_indicatorShown; }
    bool isEditMode() const { return m_editMode; }
    Verod::UI::Components::CustomKeyboardComponent& getKeyboard() { return m_keyboard; }

    void paint(juce::Graphics&) override {}
    void resized() override;

    void onSampleBankLoaded(const Verod::Core::Sampler::SampleBankManager&, int) override {}
    void onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager&, int) override {}

private:
    Verod::Plugin::PluginAudioProcessor& m_processor;
    Verod::UI::Components::CustomKeyboardComponent m_keyboard;
    bool m_banksShown = false;
    bool m_indicatorShown = false;
    bool m_editMode = false;
};
} // namespace Verod::UI::Layout
