/*
 * Describes the delay slot's parameters and binds each to a setter of the VerodDelay. The base
 * constructor has already set up the common records when this one runs; getParams() then hands out
 * pointers to both groups. The callbacks keep the raw delay pointer, so the delay must live as
 * long as they can be called.
 */
#include "Parameters/DelayParamSet.h"

DelayParamSet::DelayParamSet (juce::String prefix, VerodDspBase* effect) : DspParamSet (prefix, effect)
{
    // Null when the effect is missing or of another kind. The delay's own callbacks then do
    // nothing, while the common ones still act on any effect given.
    auto* delay = dynamic_cast<VerodDelay*> (effect);
    const juce::NormalisableRange<float> times { 1.0f, VerodDelay::k_longestTimeMs, 0.1f, 1.0f };
    const juce::NormalisableRange<float> percent { 0.0f, 100.0f, 0.1f, 1.0f };
    const auto syncChoices = getSyncChoices();
    // The 18 note lengths give the indices 0 to 17 in whole steps.
    const juce::NormalisableRange<float> syncRange { 0.0f, static_cast<float> (syncChoices.size() - 1), 1.0f, 1.0f };
    // A position in getSyncChoices(), so inserting a shorter length there moves this default to
    // another note.
    constexpr float half = 13.0f; // "1/2"

    describe (m_lTime, ParamData::Type::Float, "Delay L Time", "delay_l_time", "ms", 100.0f);
    m_lTime.range = times;
    m_lTime.floatToText = decimalText (m_lTime);
    m_lTime.callback = bind (delay, &VerodDelay::setLTime);

    describe (m_rTime, ParamData::Type::Float, "Delay R Time", "delay_r_time", "ms", 100.0f);
    m_rTime.range = times;
    m_rTime.floatToText = decimalText (m_rTime);
    m_rTime.callback = bind (delay, &VerodDelay::setRTime);

    describe (m_sync, ParamData::Type::Bool, "Delay Sync", "delay_sync", {}, 0.0f);
    m_sync.callback = [delay] (float v)
    {
        if (delay != nullptr)
            delay->setIsSynced (v > 0.5f);
    };

    describe (m_lrLock, ParamData::Type::Bool, "Delay L/R Lock", "delay_lr_lock", {}, 0.0f);
    m_lrLock.callback = [] (float) {};

    for (auto* record : { &m_syncL, &m_syncR })
    {
        // The side is kept as a value for the callback, which runs long after the loop variable is
        // gone.
        const bool isLeft = record == &m_syncL;
        describe (*record, ParamData::Type::Choice, isLeft ? "Delay Sync L" : "Delay Sync R", isLeft ? "delay_sync_l" : "delay_sync_r", {}, half);
        record->range = syncRange;
        record->choices = syncChoices;
        record->intToText = choiceText (*record);
        // The index is cast straight to SyncValue, so that enumeration has to follow the order of
        // getSyncChoices().
        record->callback = [delay, isLeft] (float v)
        {
            if (delay != nullptr)
                delay->setSyncVal (static_cast<VerodDelay::SyncValue> (static_cast<int> (v)), isLeft);
        };
    }

    describe (m_feedback, ParamData::Type::Float, "Delay Feedback", "delay_feedback", "%", 0.0f);
    m_feedback.range = percent;
    m_feedback.floatToText = decimalText (m_feedback);
    m_feedback.callback = bind (delay, &VerodDelay::setFeedback);

    // Positions are spread evenly over octaves: halfway between 20 and 20000 lies 20 * sqrt(1000),
    // about 632 Hz. The limits 0 and 1 leave the whole range reachable.
    const auto frequencies = ParamData::generateFrequencyRange (20.0f, 20000.0f, 0.0f, 1.0f);
    // The unit label stays empty because the text function appends Hz or kHz itself.
    describe (m_loCut, ParamData::Type::Float, "Delay Lo-Cut", "delay_lo_cut", {}, 20.0f);
    m_loCut.range = frequencies;
    m_loCut.floatToText = getFreqToStringLambda();
    m_loCut.callback = bind (delay, &VerodDelay::setLoCut);

    describe (m_hiCut, ParamData::Type::Float, "Delay Hi-Cut", "delay_hi_cut", {}, 20000.0f);
    m_hiCut.range = frequencies;
    m_hiCut.floatToText = getFreqToStringLambda();
    m_hiCut.callback = bind (delay, &VerodDelay::setHiCut);

    describe (m_duck, ParamData::Type::Float, "Delay Duck", "delay_duck", "%", 0.0f);
    m_duck.range = percent;
    m_duck.floatToText = decimalText (m_duck);
    m_duck.callback = bind (delay, &VerodDelay::setDuckPct);

    // Having choices is what makes the base list include the mode. Its text function reads this
    // list through a pointer at call time, so filling it after the base constructor is early
    // enough.
    m_mode.choices = { "Stereo", "Ping-Pong" };
}

juce::Array<DspParamSet::ParamData*> DelayParamSet::getParams()
{
    auto params = DspParamSet::getParams();
    params.addArray (juce::Array<ParamData*> { &m_lTime, &m_rTime, &m_sync, &m_lrLock, &m_syncL, &m_syncR, &m_feedback, &m_loCut, &m_hiCut, &m_duck });
    return params;
}
