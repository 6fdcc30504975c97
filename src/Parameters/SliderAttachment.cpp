#include "Parameters/SliderAttachment.h"

#include <cmath>
#include <stdexcept>

namespace
{

// A slider range that maps exactly as the parameter does. Each mapping function keeps its own
// copy of the parameter's range and only moves its ends to those the slider passes in.
juce::NormalisableRange<double> sliderRangeFor(const juce::NormalisableRange<float>& parameterRange)
{
    auto fromPosition = [range = parameterRange](double start, double end, double position) mutable {
        range.start = static_cast<float>(start);
        range.end = static_cast<float>(end);
        return static_cast<double>(range.convertFrom0to1(static_cast<float>(position)));
    };
    auto toPosition = [range = parameterRange](double start, double end, double value) mutable {
        range.start = static_cast<float>(start);
        range.end = static_cast<float>(end);
        return static_cast<double>(range.convertTo0to1(static_cast<float>(value)));
    };
    auto snap = [range = parameterRange](double start, double end, double value) mutable {
        range.start = static_cast<float>(start);
        range.end = static_cast<float>(end);
        return static_cast<double>(range.snapToLegalValue(static_cast<float>(value)));
    };

    juce::NormalisableRange<double> sliderRange(static_cast<double>(parameterRange.start),
                                                static_cast<double>(parameterRange.end), fromPosition, toPosition,
                                                snap);
    sliderRange.interval = static_cast<double>(parameterRange.interval);
    sliderRange.skew = static_cast<double>(parameterRange.skew);
    sliderRange.symmetricSkew = parameterRange.symmetricSkew;
    return sliderRange;
}

juce::RangedAudioParameter& parameterOf(ParameterManager& manager, const juce::String& paramId)
{
    auto* parameter = manager.getParam(paramId);
    if (parameter == nullptr)
        throw std::out_of_range("unknown parameter identifier");
    return *parameter;
}

} // namespace

SliderAttachment::SliderAttachment(ParameterManager& manager, const juce::String& paramId, juce::Slider& slider)
    : m_slider(slider),
      m_attachment(manager, paramId,
                   [this](float value) {
                       const juce::ScopedValueSetter<bool> ignore(m_ignoreCallbacks, true);
                       m_slider.setValue(static_cast<double>(value), juce::sendNotificationSync);
                   }),
      m_parameter(parameterOf(manager, paramId))
{
    auto& parameter = m_parameter;

    m_slider.valueFromTextFunction = [&parameter](const juce::String& text) {
        return static_cast<double>(parameter.convertFrom0to1(parameter.getValueForText(text)));
    };
    m_slider.textFromValueFunction = [&parameter](double value) {
        return parameter.getText(parameter.convertTo0to1(static_cast<float>(value)), 0);
    };

    m_slider.setDoubleClickReturnValue(true,
                                       static_cast<double>(parameter.convertFrom0to1(parameter.getDefaultValue())));
    m_slider.setNormalisableRange(sliderRangeFor(parameter.getNormalisableRange()));

    // Show the parameter's value without writing it back, then let a slider subclass refresh
    // whatever it derives from the value.
    m_attachment.parameterChanged(paramId, m_attachment.getLastValue());
    m_slider.valueChanged();

    m_slider.addListener(this);
}

SliderAttachment::~SliderAttachment()
{
    m_slider.removeListener(this);
}

void SliderAttachment::sliderValueChanged(juce::Slider*)
{
    if (m_ignoreCallbacks)
        return;

    m_setDuringGesture = true;
    m_parameter.setValueNotifyingHost(m_parameter.convertTo0to1(static_cast<float>(m_slider.getValue())));
}

void SliderAttachment::sliderDragStarted(juce::Slider*)
{
    m_setDuringGesture = false;
    m_parameter.beginChangeGesture();
}

void SliderAttachment::sliderDragEnded(juce::Slider*)
{
    // The slider drops a value equal to the one it shows (a knob turned against its end, a
    // double click on the default it shows): the user set it all the same. A click that leaves a
    // knob where it was between its ends sets nothing.
    if (!m_setDuringGesture && leftAtAnEndOrTheDefault())
        m_parameter.setValueNotifyingHost(m_parameter.convertTo0to1(static_cast<float>(m_slider.getValue())));
    m_parameter.endChangeGesture();
}

bool SliderAttachment::leftAtAnEndOrTheDefault() const
{
    // Compared as positions along the knob: the value shown came through a float parameter.
    constexpr double tolerance = 1e-5;
    const double position = m_slider.valueToProportionOfLength(m_slider.getValue());
    const bool atDefault = m_slider.isDoubleClickReturnEnabled()
        && std::abs(position - m_slider.valueToProportionOfLength(m_slider.getDoubleClickReturnValue())) <= tolerance;
    return position <= tolerance || position >= 1.0 - tolerance || atDefault;
}
