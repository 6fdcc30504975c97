#pragma once

#include "UI/Widgets/FrameTicker.h"
#include "UI/Components/LfoDisplayComponent.h"
#include "UI/Components/PhraseDisplayComponent.h"
#include "UI/Widgets/VerodButton.h"
#include "UI/Widgets/VerodCombo.h"
#include "UI/Widgets/VerodSlider.h"
#include "UI/Widgets/VerodStepCombo.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Layout
{
// The "PHRASE PLAYER" band of the edit page: edits one of the five phrases at a time. The edited
// phrase lives in the state tree ("phrase_ui_note_selected_val"); when it changes the bound
// controls are rebuilt on the new phrase's parameters rather than re-bound. Eight mode buttons
// choose whether the editor area shows the step editor or one of the seven LFO curves.
//
// Threads: everything on the message thread, except parameterChanged, which may come from any
// thread; off the message thread it only raises a flag that a message-thread tick reads.
class EditPhraseSection : public juce::Component,
                          public juce::ValueTree::Listener,
                          public juce::AudioProcessorValueTreeState::Listener,
                          public juce::SettableTooltipClient,
                          public Verod::UI::Components::VerodThreeStateButton::SelectionOwner
{
public:
    static const juce::Identifier k_updateAllId;
    static constexpr int NUM_MODES = 8;
    static constexpr int NUM_PHRASES = 5;

    explicit EditPhraseSection(Verod::Plugin::PluginAudioProcessor& processor);
    ~EditPhraseSection() override;

    void setSelectedButton(int modeIndex) override;
    void initParamAttachedControls();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void parameterChanged(const juce::String& parameterId, float value) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

    int getEditedPhrase() const { return m_editedPhrase; }
    int getSelectedMode() const { return m_selectedMode; }
    juce::Rectangle<int> getShadowBounds() const { return m_shadowBounds; }
    juce::ComboBox& getPhraseSelector() { return m_selector; }
    Verod::UI::Components::PhraseDisplayComponent& getStepEditor() { return m_stepEditor; }
    Verod::UI::Components::LfoDisplayComponent& getLfoEditor() { return m_lfoEditor; }
    juce::Button& getRandomiseButton() { return m_randomise; }
    Verod::UI::Components::VerodThreeStateButton* getModeButton(int mode) { return m_modeButtons[(size_t) mode].get(); }
    juce::Component* getSyncedRate() { return m_syncedRate.get(); }
    juce::Component* getMillisecondRate() { return m_msRate.get(); }
    juce::Component* getRetrigger() { return m_retrigger.get(); }
    // Every control bound to the edited phrase, for checks of what they are bound to.
    juce::Array<juce::Component*> getBoundControls();

private:
    void selectorChanged();
    void refreshRateAndRetrigger();
    void randomise();
    void timerCallback();
    static int readPhraseIndex(const juce::ValueTree& tree);

    Verod::Plugin::PluginAudioProcessor& m_processor;
    int m_editedPhrase = 0;
    int m_selectedMode = 0;
    Verod::UI::Components::VerodSelectorCombo m_selector { Verod::UI::Components::VerodSelectorCombo::Phrase };
    Verod::UI::Components::PhraseDisplayComponent m_stepEditor;
    Verod::UI::Components::LfoDisplayComponent m_lfoEditor;
    std::array<std::unique_ptr<Verod::UI::Components::VerodThreeStateButton>, NUM_MODES> m_modeButtons;
    std::unique_ptr<Verod::UI::Components::VerodStepCombo> m_stepIndicator;
    std::unique_ptr<Verod::UI::Components::VerodVerticalCombo> m_direction;
    std::unique_ptr<Verod::UI::Components::VerodIconButton2> m_pendulum;
    std::unique_ptr<Verod::UI::Components::VerodIconButton2> m_loop;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_syncedRate;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_msRate;
    std::unique_ptr<Verod::UI::Components::VerodRotarySlider2> m_swing;
    std::unique_ptr<Verod::UI::Components::VerodTwoStateSwitch> m_sync;
    std::unique_ptr<Verod::UI::Components::VerodTextSlider2> m_steps;
    std::unique_ptr<Verod::UI::Components::VerodTwoStateButton> m_latch;
    std::unique_ptr<Verod::UI::Components::VerodTwoStateButton> m_beat;
    std::unique_ptr<Verod::UI::Components::VerodTextSlider2> m_retrigger;
    Verod::UI::Components::VerodIconButton m_randomise { Verod::UI::Components::VerodIconButton::Icon::PhraseRandom };
    juce::Label m_title;
    juce::Label m_syncCaption;
    juce::Label m_stepsCaption;
    juce::Label m_retriggerCaption;
    juce::Image m_modeShadow;
    juce::Rectangle<int> m_shadowBounds;
    juce::Image m_arrow;
    std::atomic<bool> m_refreshPending { false };
    Verod::UI::Widgets::FrameTicker m_ticker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditPhraseSection)
};

// Destroys a control that may be in the middle of a mouse drag: the drag is ended first, so the
// host sees the end of the change gesture the drag began.
void releaseControl(std::unique_ptr<juce::Component> control);

template <typename Widget>
void replaceControl(std::unique_ptr<Widget>& slot, std::unique_ptr<Widget> replacement)
{
    std::unique_ptr<juce::Component> old(slot.release());
    slot = std::move(replacement);
    releaseControl(std::move(old));
}
} // namespace Verod::UI::Layout
