#pragma once

#include "Parameters/ParameterManagerAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Binds a slider to one parameter both ways: the slider takes the parameter's range (custom
// mappings included), texts and default, reports drags as host gestures, and follows the
// parameter when something else changes it. Message thread only.
class SliderAttachment : public juce::Slider::Listener
{
public:
    // Throws std::out_of_range for an unregistered identifier.
    SliderAttachment(ParameterManager& manager, const juce::String& paramId, juce::Slider& slider);
    ~SliderAttachment() override;

    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;

private:
    // Where a gesture that wrote nothing still sets the value shown.
    bool leftAtAnEndOrTheDefault() const;
    juce::Slider& m_slider;
    ParameterManagerAttachment m_attachment;
    bool m_ignoreCallbacks = false; // set while the slider follows the parameter, so nothing is written back
    bool m_setDuringGesture = false; // whether the current drag wrote a value yet
    juce::RangedAudioParameter& m_parameter;

    JUCE_DECLARE_NON_COPYABLE(SliderAttachment)
};
