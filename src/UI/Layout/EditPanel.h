#pragma once

#include "Parameters/ParameterManager.h"
#include "Parameters/PhraseParamSet.h"
#include "UI/Layout/FXModeComboBox.h"
#include "UI/Layout/ModulatedControlLock.h"
#include "UI/Widgets/VerodButton.h"
#include "UI/Widgets/VerodCombo.h"
#include "UI/Widgets/VerodSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Components
{
// One reorderable effect module of the edit page's effects row: title, drag handle, expand
// button, mode selector, a power switch and three knobs in fixed slots, the slide back to its
// place after a drag, and the lock that disables a control while the sounding phrase drives it.
//
// The row gives it 264 points (normal), 584 (expanded: the advanced controls appear on the
// right) or 105 (narrow strip with a turned title). Message thread only; the lock turns phrase
// and parameter callbacks from other threads into flags it reads on the message thread.
class BaseEditPanel : public juce::Component
{
public:
    using ModulatedControlInfo = Verod::UI::Layout::ModulatedControlLock::ModulatedControlInfo;

    static constexpr int NORMAL_WIDTH = 264;

    BaseEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectType);
    ~BaseEditPanel() override;

    // Set by the row; called with this panel and its new expanded state after a user flip.
    std::function<void(BaseEditPanel*, bool)> onAdvancedModeChanged;

    juce::Identifier getDspType() const { return m_effectType; }
    bool isDragging() const { return m_dragging; }
    bool isAnimating() const;
    // The panel's place in its parent, where it returns after a drag.
    void setOriginalBounds(juce::Rectangle<int> bounds);
    // Records the place and slides there, unless a button is held on the panel: then it slides
    // there when released.
    void setBoundsAnimated(juce::Rectangle<int> bounds);
    // Collapses without calling back.
    void resetAdvancedModeToggle();
    void registerModulatedControl(juce::Component* control, PhraseParamSet::Parameter parameter);

    // Runs at the end of every layout; the subclasses place their own controls here.
    virtual void layoutAdvancedControls() {}

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void resized() override;

    bool isNarrow() const { return m_narrow; }
    bool isAdvanced() const { return m_advanced; }
    juce::Label& getTitle() { return m_title; }
    VerodIconButton& getExpandButton() { return *m_expandButton; }
    VerodIconButton& getDragHandle() { return *m_dragHandle; }
    FXModeComboBox& getModeSelector() { return m_modeSelector; }
    Verod::UI::Layout::ModulatedControlLock& getLock() { return m_lock; }

protected:
    // The title's alpha follows the effect's power; controls that depend on a sync switch or on
    // the width show or hide. Called on every paint, since the editor repaints continuously.
    void paintTitleForPower();
    static void showWhen(juce::Component* control, bool visible);

    Verod::Plugin::PluginAudioProcessor& m_processor;
    ParameterManager& m_manager;
    std::unique_ptr<juce::Component> m_powerSlot;
    std::unique_ptr<juce::Component> m_knobSlot1;
    std::unique_ptr<juce::Component> m_knobSlot2;
    std::unique_ptr<juce::Component> m_knobSlot3;

private:
    void slideToRestingBounds();
    void toggleAdvancedMode();

    juce::Identifier m_effectType;
    juce::String m_powerId;
    juce::Rectangle<int> m_restingBounds;
    std::unique_ptr<VerodIconButton> m_dragHandle;
    std::unique_ptr<VerodIconButton> m_expandButton;
    FXModeComboBox m_modeSelector;
    juce::Label m_title;
    bool m_narrow = false;
    bool m_advanced = false;
    float m_slideStartSpeed = 1.0f;
    float m_slideEndSpeed = 0.25f;
    float m_slideMilliseconds = 200.0f;
    bool m_dragging = false;
    juce::ComponentDragger m_dragger;
    juce::ComponentAnimator m_animator;
    Verod::UI::Layout::ModulatedControlLock m_lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BaseEditPanel)
};

// Shared by the three effect panels: the input and output level sliders whose texts never
// overlap, and the mouse moves that decide which of the two shows its text.
class LevelSliderPanel : public BaseEditPanel
{
public:
    LevelSliderPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectType);
    ~LevelSliderPanel() override;

    void mouseMove(const juce::MouseEvent& event) override;

    VerodLinearSlider* getInputSlider() { return m_input.get(); }
    VerodLinearSlider* getOutputSlider() { return m_output.get(); }

protected:
    void addLevelSliders(const ParameterManager::ParamData& input, const ParameterManager::ParamData& output);
    void placeLevelSliders();

    std::unique_ptr<VerodLinearSlider> m_input;
    std::unique_ptr<VerodLinearSlider> m_output;
};

class DelayEditPanel : public LevelSliderPanel
{
public:
    DelayEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectType);
    ~DelayEditPanel() override;

    void paint(juce::Graphics& g) override;
    void layoutAdvancedControls() override;

    juce::Component* getMixKnob() { return m_knobSlot3.get(); }
    juce::Component* getTimeKnob(bool left) { return left ? m_knobSlot1.get() : m_knobSlot2.get(); }
    juce::Component* getSyncKnob(bool left) { return left ? m_leftSync.get() : m_rightSync.get(); }

private:
    juce::String m_syncId;
    juce::Label m_syncCaption;
    std::unique_ptr<VerodRotarySlider2> m_leftSync;
    std::unique_ptr<VerodIconButton2> m_link;
    std::unique_ptr<VerodRotarySlider2> m_rightSync;
    std::unique_ptr<VerodTwoValueSlider2> m_filter;
    std::unique_ptr<VerodRotarySlider2> m_feedback;
    std::unique_ptr<VerodTwoStateSwitch> m_syncSwitch;
    std::unique_ptr<VerodRotarySlider2> m_duck;
};

class ReverbEditPanel : public LevelSliderPanel
{
public:
    ReverbEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectType);
    ~ReverbEditPanel() override;

    void paint(juce::Graphics& g) override;
    void layoutAdvancedControls() override;

    juce::Component* getMixKnob() { return m_knobSlot3.get(); }

private:
    std::unique_ptr<VerodTwoValueSlider2> m_filter;
    std::unique_ptr<VerodRotarySlider2> m_preDelay;
    std::unique_ptr<VerodRotarySlider2> m_duck;
};

class ModulationEditPanel : public LevelSliderPanel
{
public:
    ModulationEditPanel(Verod::Plugin::PluginAudioProcessor& processor, juce::String title,
                        juce::Identifier effectType);
    ~ModulationEditPanel() override;

    void paint(juce::Graphics& g) override;
    void layoutAdvancedControls() override;

    juce::Component* getMixKnob() { return m_knobSlot3.get(); }

private:
    juce::String m_syncId;
    juce::Label m_shapeCaption;
    juce::Label m_syncCaption;
    std::unique_ptr<VerodRotarySlider2> m_syncRate;
    std::unique_ptr<VerodHorizontalComboIcons> m_shape;
    std::unique_ptr<VerodRotarySlider2> m_feedback;
    std::unique_ptr<VerodTwoStateSwitch> m_syncSwitch;
};
} // namespace Verod::UI::Components
