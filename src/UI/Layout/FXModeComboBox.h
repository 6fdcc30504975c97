#pragma once

#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Verod::UI::Components
{
// The compact mode selector of an effect panel: the mode's name, one dot per mode and an arrow
// at each end. A click on an arrow steps through the modes, wrapping at both ends; no list ever
// opens. Bound to a choice parameter through the framework's combo-box attachment.
// Message thread only.
class FXModeComboBox : public juce::ComboBox
{
public:
    FXModeComboBox(const juce::String& name, const ParameterManager::ParamData& param, ParameterManager& manager);
    ~FXModeComboBox() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseMove(const juce::MouseEvent& event) override;
    // Both do nothing, so the base never opens its list from the mouse.
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    // The base would redo its look-and-feel set-up on every re-parenting.
    void parentHierarchyChanged() override;

private:
    const ParameterManager::ParamData& m_param;
    ParameterManager& m_manager;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> m_attachment;
    juce::Rectangle<int> m_leftArrowZone;
    juce::Rectangle<int> m_rightArrowZone;
    juce::Rectangle<int> m_textZone;
    juce::Rectangle<int> m_dotsArea;
    juce::Image m_leftArrow;
    juce::Image m_rightArrow;
    juce::Font m_font;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FXModeComboBox)
};
} // namespace Verod::UI::Components
