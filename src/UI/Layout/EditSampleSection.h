#pragma once

#include "Core/Sampler/SampleBankManagerListener.h"
#include "Parameters/SampleParamSet.h"
#include "Plugin/BankStateHandler.h"
#include "UI/Components/SampleDisplayComponent.h"
#include "UI/Widgets/VerodButton.h"
#include "UI/Widgets/VerodCombo.h"
#include "UI/Widgets/VerodSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The "SAMPLE EDIT" band of the edit page: the nineteen parameters of one of the fourteen keys
// and the waveform of the sample bound to it. The edited key lives in the state tree
// ("edit_ui_note_selected_val"); when it changes every bound control and the waveform are built
// anew on the new key. Right-click menus copy one key's settings to another, or one setting to
// every other key.
//
// Threads: message thread, except sampleBindingAssignCompleted, which posts its work there
// guarded by a weak reference.
class EditSampleSection : public juce::Component,
                          public juce::ValueTree::Listener,
                          public juce::SettableTooltipClient,
                          public Verod::Core::Sampler::SampleBankManagerListener,
                          public Verod::Plugin::BankStateHandler::Listener
{
public:
    static const juce::Identifier k_updateAllId;
    static constexpr int NUM_KEYS = 14;

    explicit EditSampleSection(Verod::Plugin::PluginAudioProcessor& processor);
    ~EditSampleSection() override;

    void initParamAttachedControls();
    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    void onSampleBankLoaded(const Verod::Core::Sampler::SampleBankManager&, int) override {}
    void onActiveSampleBankChanged(const Verod::Core::Sampler::SampleBankManager& manager, int bankId) override;
    void sampleBindingAssignCompleted(int keyIndex, int sampleId) override;

    // Copies the nineteen values of source into destination, with host notification.
    void updateAllParameters(const SampleParamSet& destination, const SampleParamSet& source);

    // What the menus do, by the key and control captured when the menu opened.
    void copySampleSettings(int keyIndex);
    void pasteSampleSettings(int keyIndex);
    void copyParameterToAllKeys(int keyIndex, const juce::String& parameterId);
    // The single item of a control's menu ("Copy Attack 4 To All Samples"); empty for a control
    // that offers none.
    juce::String getCopyToAllText(juce::Component& control) const;

    int getEditedKey() const { return m_editedKey; }
    int getRebuildCount() const { return m_rebuildCount; }
    juce::ComboBox& getSampleSelector() { return m_selector; }
    juce::Button& getMidiSelectToggle() { return *m_midiSelect; }
    Verod::UI::Components::SampleDisplayComponent* getSampleDisplay() { return m_display.get(); }
    // The eight controls that offer the copy-to-all menu, in the order attack, release, pan,
    // volume, BPM warp, pitch, fine, formant.
    juce::Array<juce::Component*> getCopyableControls();
    juce::Array<juce::Component*> getBoundControls();

private:
    void selectorChanged();
    void toggleMidiSelect();
    static int readKeyIndex(const juce::ValueTree& tree);
    const ParameterManager::ParamData* paramOf(juce::Component& control) const;
    juce::Component* findMenuParent();

    int m_editedKey = 0;
    int m_bankId = 0;
    int m_rebuildCount = 0;
    Verod::Plugin::PluginAudioProcessor& m_processor;
    Verod::UI::Components::VerodSelectorCombo m_selector { Verod::UI::Components::VerodSelectorCombo::Sample };
    std::unique_ptr<Verod::UI::Components::SampleDisplayComponent> m_display;
    std::unique_ptr<Verod::UI::Components::VerodPlaybackCombo> m_playback;
    juce::ImageComponent m_playbackShadow;
    std::unique_ptr<Verod::UI::Components::VerodCombo> m_speed;
    juce::ImageComponent m_speedShadow;
    std::unique_ptr<Verod::UI::Components::VerodHorizontalCombo> m_choke;
    std::unique_ptr<Verod::UI::Components::VerodHorizontalCombo> m_snap;
    std::unique_ptr<Verod::UI::Components::VerodTextSlider2> m_grid;
    std::unique_ptr<Verod::UI::Components::VerodTextSlider2> m_fade;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_attack;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_release;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_pan;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_volume;
    std::unique_ptr<Verod::UI::Components::VerodTwoStateSwitch> m_warp;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_pitch;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_fine;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_formant;
    std::unique_ptr<Verod::UI::Components::VerodVerticalCombo> m_direction;
    std::unique_ptr<Verod::UI::Components::VerodIconButton2> m_pendulum;
    std::unique_ptr<Verod::UI::Components::VerodIconButton2> m_loop;
    std::unique_ptr<Verod::UI::Components::VerodIconButton> m_midiSelect;
    juce::Label m_title, m_playbackCaption, m_speedCaption, m_chokeCaption, m_snapCaption, m_gridCaption,
        m_fadeCaption, m_warpCaption;
    int m_copiedSampleId = -1;
    int m_copiedKey = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditSampleSection)
};
} // namespace Verod::UI::Layout
