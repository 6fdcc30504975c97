/*
 * Describes the modulation slot's parameters and writes their values into the effect's two chorus
 * modulators, flanger and vibrato. All four are updated on a change, whatever the mode, so a mode
 * switch finds them set. Rate and sync share applyRate(), which derives one fraction from the
 * percentage and the sync flag stored in the effect; both fields must therefore be written before
 * it is called.
 */
#include "Parameters/ModulationParamSet.h"

#include <cmath>

namespace
{
using ParamData = ParameterManager::ParamData;

// Rate fraction 1 while synced (the note length alone sets the rate), else the stored percentage.
void applyRate (VerodModulation& effect)
{
    // A stored 20 gives 0.2 when free running.
    const float fraction = effect.m_isSynced ? 1.0f : effect.m_ratePct / 100.0f;
    for (auto* modulator : { &effect.m_chorusLeft, &effect.m_chorusRight, &effect.m_flanger, &effect.m_vibrato })
    {
        // Written before updateRates(), so that the call finds the new fraction.
        modulator->m_rateScale = fraction;
        modulator->updateRates();
    }
}
} // namespace

ModulationParamSet::ModulationParamSet (juce::String prefix, VerodDspBase* effect) : DspParamSet (prefix, effect)
{
    // With another kind of effect or none this is null, and each callback below returns without
    // touching anything.
    auto* modulation = dynamic_cast<VerodModulation*> (effect);
    const juce::NormalisableRange<float> percent { 0.0f, 100.0f, 0.1f, 1.0f };

    describe (m_rate, ParamData::Type::Float, "Modulation Rate", "mod_rate", "%", 20.0f);
    m_rate.range = percent;
    m_rate.floatToText = decimalText (m_rate);
    m_rate.callback = [modulation] (float v)
    {
        if (modulation == nullptr)
            return;
        // Stored even while synced, when it has no effect on the fraction; switching sync off then
        // brings back the latest percentage.
        modulation->m_ratePct = v;
        applyRate (*modulation);
    };

    describe (m_depth, ParamData::Type::Float, "Modulation Depth", "mod_depth", "%", 50.0f);
    m_depth.range = percent;
    m_depth.floatToText = decimalText (m_depth);
    m_depth.callback = [modulation] (float v)
    {
        if (modulation != nullptr)
            modulation->setDepthPct (v);
    };

    describe (m_feedback, ParamData::Type::Float, "Modulation Feedback", "mod_feedback", "%", 0.0f);
    m_feedback.range = percent;
    m_feedback.floatToText = decimalText (m_feedback);
    // Full scale is 0.8 for the choruses and the flanger but 0.5 for the vibrato, so 50 % gives
    // 0.4 and 0.25.
    m_feedback.callback = [modulation] (float v)
    {
        if (modulation == nullptr)
            return;
        for (auto* modulator : { &modulation->m_chorusLeft, &modulation->m_chorusRight, &modulation->m_flanger })
            modulator->m_feedback = 0.8f * v / 100.0f;
        modulation->m_vibrato.m_feedback = 0.5f * v / 100.0f;
    };

    describe (m_shape, ParamData::Type::Choice, "Modulation Shape", "mod_shape", {}, 0.0f);
    // No range is needed: the registry builds a choice parameter from this list and the default
    // index.
    m_shape.choices = { "Sine", "Tri Up", "Tri Down", "Random" };
    m_shape.intToText = choiceText (m_shape);
    m_shape.callback = [modulation] (float v)
    {
        if (modulation == nullptr)
            return;
        // "Random" draws smoothed noise and keeps the sine's waveform code.
        constexpr int waveforms[] = { 0, 1, 2, 0 };
        const int shape = static_cast<int> (v);
        for (auto* modulator : { &modulation->m_flanger, &modulation->m_chorusLeft, &modulation->m_chorusRight, &modulation->m_vibrato })
        {
            // The check guards the table lookup. An index outside 0 to 3 leaves the waveform as it
            // was, though the choice below is still stored.
            if (shape >= 0 && shape <= 3)
                modulator->m_shape = waveforms[shape];
            // Sine and Random share waveform 0, so this index, 0 or 3, is what tells them apart.
            modulator->m_shapeChoice = shape;
        }
    };

    describe (m_sync, ParamData::Type::Bool, "Modulation Sync", "modulation_sync", {}, 0.0f);
    m_sync.callback = [modulation] (float v)
    {
        if (modulation == nullptr)
            return;
        const bool synced = v > 0.5f;
        // Set on the effect as well as on each modulator, because applyRate() reads the effect's
        // flag.
        modulation->m_isSynced = synced;
        for (auto* modulator : { &modulation->m_chorusLeft, &modulation->m_chorusRight, &modulation->m_vibrato, &modulation->m_flanger })
        {
            modulator->m_isSynced = synced;
            modulator->updateRates();
        }
        // The loop above still ran with the old scale. Leaving sync with 20 % stored takes it from
        // 1 to 0.2 here, and the rates are updated once more.
        applyRate (*modulation);
    };

    describe (m_syncValue, ParamData::Type::Choice, "Modulation Sync Value", "modulation_sync_val", {}, 13.0f);
    m_syncValue.choices = getSyncChoices();
    m_syncValue.intToText = choiceText (m_syncValue);
    m_syncValue.callback = [modulation] (float v)
    {
        if (modulation == nullptr)
            return;
        // Rounding keeps a value slightly under a whole index on its entry: 12.9 selects 13, where
        // a plain cast would give 12.
        const auto value = static_cast<int> (std::round (v)); // halves away from zero
        modulation->m_syncValue = value;
        for (auto* modulator : { &modulation->m_chorusLeft, &modulation->m_chorusRight, &modulation->m_vibrato, &modulation->m_flanger })
            modulator->setSyncValue (static_cast<PitchModulator::SyncValue> (value));
    };

    // setMode() receives the position in this list, so the order must match the effect's mode
    // numbers.
    m_mode.choices = { "Chorus", "Vibrato", "Flanger" };
}

juce::Array<DspParamSet::ParamData*> ModulationParamSet::getParams()
{
    auto params = DspParamSet::getParams();
    // Appended after the base list, which ends with the mode since its choices are filled; that
    // makes eleven records in all.
    params.addArray (juce::Array<ParamData*> { &m_rate, &m_depth, &m_feedback, &m_shape, &m_syncValue, &m_sync });
    return params;
}
