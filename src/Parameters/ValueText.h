#pragma once

#include <juce_core/juce_core.h>

// Value texts shared by the parameter records: one decimal place followed directly by the
// unit ("12.5dB"), and a choice's own text.
namespace ValueText
{

inline juce::String decimal(float value, const juce::String& unit)
{
    return juce::String(value, 1) + unit;
}

// An index outside the list reads as the empty text.
inline juce::String choice(const juce::StringArray& choices, int index)
{
    return juce::isPositiveAndBelow(index, choices.size()) ? choices[index] : juce::String();
}

} // namespace ValueText
