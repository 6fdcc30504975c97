/*
 * Builds the parameter records of one sample slot from a constant table. On construction every row
 * passes through RecordTable::makeRecord together with the key index, giving names such as "Pan 3"
 * and identifiers such as "pan_3". The accessors treat an enumerator as a position in the
 * resulting array, so a row moved without its enumerator would answer for the wrong parameter. The
 * table is shared by all sets; records and callbacks belong to each one.
 */
#include "Parameters/SampleParamSet.h"

#include "Parameters/RecordTable.h"

namespace
{

using Type = ParameterManager::ParamData::Type;
using RecordTable::Text;

// 0 dB sits at the middle of the travel, so the useful part of the range gets most of it.
juce::NormalisableRange<float> volumeRange()
{
    juce::NormalisableRange<float> range { -120.0f, 12.0f, 0.1f };
    // The range is linear until this call bends it. 0 dB lies 120/132, about 0.91, of the way up,
    // and the skew of about 7.3 maps that to 0.5; -60 dB then lands near 0.003.
    range.setSkewForCentre(0.0f);
    return range;
}

const std::array<RecordTable::Row, SampleParamSet::NUM_PARAMETERS>& rows()
{
    const juce::NormalisableRange<float> none;
    // Trim positions are fractions of the sample's length.
    const juce::NormalisableRange<float> trim { 0.0f, 1.0f, 0.000001f };

    // A choice's default is an index, so 3.0 for Grid means "1/4". Fade rounds its text to whole
    // milliseconds although it moves in 0.1 steps: 12.5 reads as "13ms".
    static const std::array<RecordTable::Row, SampleParamSet::NUM_PARAMETERS> table { {
        { Type::Float, "Sample Start ", "sampleStart_", "", trim, 0.0f, {}, Text::None },
        { Type::Float, "Sample End ", "sampleEnd_", "", trim, 1.0f, {}, Text::None },
        { Type::Choice, "Playback ", "playback_", "", none, 0.0f, { "Hold", "Latch" }, Text::None },
        { Type::Choice, "Speed ", "speed_", "", none, 0.0f, { "Normal", "Double", "Half" }, Text::None },
        { Type::Choice, "Choke ", "choke_", "", none, 0.0f, { "-", "1", "2", "3", "4" }, Text::None },
        { Type::Choice, "Playback Direction ", "directionSample_", "", none, 0.0f, { "Forwards", "Backwards" },
          Text::None },
        { Type::Bool, "Pendulum ", "pendulum_", "", none, 0.0f, {}, Text::None },
        { Type::Bool, "Playback Direction Loop ", "directionLoopSample_", "", none, 0.0f, {}, Text::None },
        { Type::Choice, "Snap ", "snap_", "", none, 0.0f, { "Grid", "Transient", "Off" }, Text::None },
        { Type::Choice, "Grid ", "grid_", "", none, 3.0f, { "1/32", "1/16", "1/8", "1/4", "1/2", "1" },
          Text::Choice },
        { Type::Float, "Fade ", "fade_", "ms", { 2.0f, 500.0f, 0.1f }, 2.0f, {}, Text::WholeNumber },
        { Type::Float, "Attack ", "attack_", "ms", { 1.0f, 1000.0f, 0.1f }, 100.0f, {}, Text::Decimal },
        { Type::Float, "Release ", "release_", "ms", { 1.0f, 6000.0f, 0.1f }, 500.0f, {}, Text::Decimal },
        { Type::Float, "Pan ", "pan_", "%", { -100.0f, 100.0f, 0.1f }, 0.0f, {}, Text::Decimal },
        { Type::Float, "Volume ", "volume_", "dB", volumeRange(), 0.0f, {}, Text::Decimal },
        { Type::Bool, "BPM Warp ", "warpSample_", "", none, 1.0f, {}, Text::None },
        { Type::Float, "Pitch ", "pitchSample_", "st", { -24.0f, 24.0f, 1.0f }, 0.0f, {}, Text::Decimal },
        { Type::Float, "Fine ", "fine_", "ct", { -50.0f, 50.0f, 1.0f }, 0.0f, {}, Text::Decimal },
        { Type::Float, "Formant ", "formant_", "", { -24.0f, 24.0f, 0.1f }, 0.0f, {}, Text::Decimal },
    } };
    return table;
}

} // namespace

SampleParamSet::SampleParamSet(int keyIndex)
{
    // Both arrays have NUM_PARAMETERS entries, so one index is valid for the table and the records
    // alike.
    for (size_t i = 0; i < m_parameters.size(); ++i)
        m_parameters[i] = RecordTable::makeRecord(rows()[i], keyIndex);
}

const ParameterManager::ParamData& SampleParamSet::getParam(Parameter parameter) const
{
    return m_parameters[static_cast<size_t>(parameter)];
}

const std::array<ParameterManager::ParamData, SampleParamSet::NUM_PARAMETERS>& SampleParamSet::getParams() const
{
    return m_parameters;
}

void SampleParamSet::setParameterCallback(Parameter parameter, std::function<void(float)> callback)
{
    // Only this set's record changes, so install callbacks before copying records out.
    m_parameters[static_cast<size_t>(parameter)].callback = std::move(callback);
}
