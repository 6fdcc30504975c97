/*
 * Turns a constant table into the finished parameter records of one phrase. The constructor hands
 * each row, with the phrase index, to RecordTable::makeRecord, which appends the index to the name
 * and identifier and installs the text function the row asks for. Lookups then index the record
 * array by enumerator value, so rows and enumerators must keep the same order. The table is built
 * once and shared, while each set owns its records and the callbacks put into them.
 */
#include "Parameters/PhraseParamSet.h"

#include "Parameters/RecordTable.h"

namespace
{

using Type = ParameterManager::ParamData::Type;
using RecordTable::Text;

const juce::StringArray& rateChoices()
{
    // A choice is stored as its position in this list, so inserting or reordering entries also
    // moves the default: 1.0 in the table picks "1/32".
    static const juce::StringArray choices { "1/32t", "1/32", "1/32d", "1/16t", "1/16", "1/16d", "1/8t", "1/8",
                                             "1/8d",  "1/4t", "1/4",  "1/4d",  "1/2t", "1/2",  "1/2d", "1" };
    return choices;
}

juce::StringArray stepChoices()
{
    juce::StringArray choices;
    for (int steps = 1; steps <= 16; ++steps)
        choices.add(juce::String(steps));
    return choices;
}

const std::array<RecordTable::Row, PhraseParamSet::NUM_PARAMETERS>& rows()
{
    const juce::NormalisableRange<float> none;

    // Defaults of choice rows are zero-based indices: 2.0 for Retrig is "1 Bar", and 15.0 for
    // Steps is "16" because that list starts at "1".
    static const std::array<RecordTable::Row, PhraseParamSet::NUM_PARAMETERS> table { {
        { Type::Bool, "Sample ", "sample_", "", none, 1.0f, {}, Text::None },
        { Type::Bool, "Delay ", "delay_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "Pitch ", "pitchPhrase_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "Filter ", "filter_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "Volume ", "phrase_volume_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "Reverb ", "reverb_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "Low-Cut ", "loCut_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "High-Cut ", "hiCut_", "", none, 0.0f, {}, Text::None },
        { Type::Choice, "Playback Direction ", "directionPhrase_", "", none, 0.0f, { "Forwards", "Backwards" },
          Text::None },
        { Type::Bool, "Pendulum ", "pendulumPhrase_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "Playback Loop ", "loopPhrase_", "", none, 0.0f, {}, Text::None },
        { Type::Choice, "Rate Quantized ", "rateQuant_", "", none, 1.0f, rateChoices(), Text::Choice },
        { Type::Float, "Rate Ms ", "rateMs_", "ms", { 1.0f, 1000.0f, 0.1f }, 1.0f, {}, Text::Decimal },
        { Type::Bool, "Sync ", "syncPhrase_", "", none, 1.0f, {}, Text::None },
        { Type::Bool, "Latch ", "latch_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "Beat ", "beat_", "", none, 0.0f, {}, Text::None },
        { Type::Choice, "Retrig ", "retrig_", "", none, 2.0f, { "1/4", "1/2", "1 Bar", "2 Bar", "4 Bar" },
          Text::Choice },
        { Type::Float, "Swing ", "swing_", "%", { -100.0f, 100.0f, 0.1f }, 0.0f, {}, Text::Decimal },
        { Type::Choice, "Steps ", "steps_", "", none, 15.0f, stepChoices(), Text::Choice },
    } };
    return table;
}

} // namespace

PhraseParamSet::PhraseParamSet(int phraseIndex)
{
    for (size_t i = 0; i < m_parameters.size(); ++i)
        m_parameters[i] = RecordTable::makeRecord(rows()[i], phraseIndex);
}

const ParameterManager::ParamData& PhraseParamSet::getParam(Parameter parameter) const
{
    // The index is not bounds-checked, so pass only declared enumerators.
    return m_parameters[static_cast<size_t>(parameter)];
}

const std::array<ParameterManager::ParamData, PhraseParamSet::NUM_PARAMETERS>& PhraseParamSet::getParams() const
{
    return m_parameters;
}

void PhraseParamSet::setParameterCallback(Parameter parameter, std::function<void(float)> callback)
{
    // Replaces any earlier callback in this record; copies taken before the call keep the one they
    // had.
    m_parameters[static_cast<size_t>(parameter)].callback = std::move(callback);
}
