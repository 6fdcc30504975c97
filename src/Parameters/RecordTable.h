#pragma once

#include "Parameters/ParameterManager.h"
#include "Parameters/ValueText.h"

#include <cmath>

// One row of a parameter set's table and how it becomes a record named after an index.
namespace RecordTable
{

enum class Text
{
    None,        // framework's own text (switches) or the registry's default
    Choice,      // the record's choice at the index
    Decimal,     // one decimal place and the unit: "12.5dB"
    WholeNumber, // nearest integer, halves away from zero, and the unit: "13ms"
};

struct Row
{
    ParameterManager::ParamData::Type type;
    const char* labelText; // display name before the index
    const char* stem;      // identifier before the index
    const char* unit;
    juce::NormalisableRange<float> range;
    float defaultValue;
    juce::StringArray choices;
    Text text;
};

// The text functions hold their own copy of the finished record's unit and choices, so the
// registry's parameters never depend on the set that built them.
inline ParameterManager::ParamData makeRecord(const Row& row, int index)
{
    ParameterManager::ParamData record;
    record.type = row.type;
    record.name = juce::String(row.labelText) + juce::String(index);
    record.id = juce::String(row.stem) + juce::String(index);
    record.label = row.unit;
    record.range = row.range;
    record.defaultValue = row.defaultValue;
    record.choices = row.choices;

    switch (row.text)
    {
        case Text::None:
            break;
        case Text::Choice:
            record.intToText = [choices = record.choices](int choiceIndex, int) {
                return ValueText::choice(choices, choiceIndex);
            };
            break;
        case Text::Decimal:
            record.floatToText = [unit = record.label](float value, int) { return ValueText::decimal(value, unit); };
            break;
        case Text::WholeNumber:
            record.floatToText = [unit = record.label](float value, int) {
                return juce::String(std::lround(value)) + unit;
            };
            break;
    }
    return record;
}

} // namespace RecordTable
