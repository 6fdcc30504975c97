/*
 * Offers vibrato, flanger and stereo chorus from four PitchModulators. Depth, rate, feedback,
 * shape and sync go to all four whatever the mode, so a mode change only switches their power and
 * redoes the mix. doEffect() calls them one after the other on the same buffer and relies on
 * setMode() to have powered just those of the current mode; the chorus voices take one channel
 * each.
 */
#include "DSP/Modulation/VerodModulation.h"

VerodModulation::VerodModulation()
{
    struct Setup
    {
        // A reference, so the const table entries still set up the members themselves. The free
        // rates are those at a rate setting of 100 %: at 50 % the chorus runs at 1 Hz instead of
        // 2.
        PitchModulator& modulator;
        float minMs, maxMs, freeRateHz;
    };
    for (const auto& setup : { Setup { m_vibrato, 0.0f, 25.0f, 10.0f }, Setup { m_flanger, 0.0f, 7.0f, 4.0f },
                               Setup { m_chorusLeft, 3.0f, 11.0f, 2.0f }, Setup { m_chorusRight, 3.0f, 11.0f, 2.0f } })
    {
        setup.modulator.setDelayRange (setup.minMs, setup.maxMs);
        setup.modulator.setDepth (1.0f);
        setup.modulator.setFreeRateHz (static_cast<double> (setup.freeRateHz));
    }
    m_vibrato.setUseDynamics (true);
    // The chorus voices run half a cycle apart, and on different noise sequences.
    m_chorusLeft.setPhaseOffset (0.5);
    m_chorusLeft.setNoiseSeed (0.5);
}

void VerodModulation::setMode (int mode)
{
    m_mode = mode;
    m_chorusLeft.setIsPowered (mode == chorus);
    m_chorusRight.setIsPowered (mode == chorus);
    m_flanger.setIsPowered (mode == flanger);
    m_vibrato.setIsPowered (mode == vibrato);
    setMix (m_mixSetting);
}

// Stores the setting before it is halved, because setMode() applies it again: 80 becomes 40 for
// chorus and returns to 80 for vibrato.
void VerodModulation::setMix (double percent)
{
    // Chorus and flanger blend inside their modulators as well, so the effect's share is halved.
    m_mixSetting = percent;
    MixableEffectBase::setMix (m_mode == vibrato ? percent : percent * 0.5);
}

void VerodModulation::setPlayhead (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    if (! position)
        return;
    for (auto* modulator : { &m_vibrato, &m_flanger, &m_chorusLeft, &m_chorusRight })
        modulator->setPlayhead (*position);
}

// Empties the delay lines and the chorus filter only; LFO positions, delay smoothing and level
// followers carry on.
void VerodModulation::reset()
{
    for (auto* modulator : { &m_vibrato, &m_flanger, &m_chorusLeft, &m_chorusRight })
        modulator->clearLine();
    m_chorusHighPass.clear();
}

void VerodModulation::setDepthPct (float percent)
{
    for (auto* modulator : { &m_chorusLeft, &m_chorusRight, &m_flanger, &m_vibrato })
        modulator->setDepth (percent / 100.0f);
}

void VerodModulation::applyRateScale()
{
    for (auto* modulator : { &m_chorusLeft, &m_chorusRight, &m_flanger, &m_vibrato })
    {
        // A tempo rate has to reach the modulators unscaled. The scale is a plain member, so
        // updateRates() must follow for it to count.
        modulator->m_rateScale = m_isSynced ? 1.0f : m_ratePct / 100.0f;
        modulator->updateRates();
    }
}

void VerodModulation::setRatePct (float percent)
{
    m_ratePct = percent;
    applyRateScale();
}

void VerodModulation::setFeedbackPct (float percent)
{
    for (auto* modulator : { &m_chorusLeft, &m_chorusRight, &m_flanger })
        modulator->m_feedback = 0.8f * percent / 100.0f;
    m_vibrato.m_feedback = 0.5f * percent / 100.0f;
}

void VerodModulation::setShape (int shape)
{
    // "Random" keeps the sine's waveform code and draws noise instead.
    constexpr int waveforms[] = { 0, 1, 2, 0 };
    for (auto* modulator : { &m_flanger, &m_chorusLeft, &m_chorusRight, &m_vibrato })
    {
        // The test guards the table index. A shape outside 0 to 3 keeps the earlier waveform,
        // since only a choice of 3 selects noise.
        if (shape >= 0 && shape <= 3)
            modulator->m_shape = waveforms[shape];
        modulator->m_shapeChoice = shape;
    }
}

void VerodModulation::setIsSynced (bool synced)
{
    m_isSynced = synced;
    for (auto* modulator : { &m_chorusLeft, &m_chorusRight, &m_vibrato, &m_flanger })
    {
        modulator->m_isSynced = synced;
        modulator->updateRates();
    }
    // Has to come after m_isSynced is set; it replaces the rates that the loop worked out with the
    // old scale.
    applyRateScale();
}

void VerodModulation::setSyncValue (int value)
{
    m_syncValue = value;
    for (auto* modulator : { &m_chorusLeft, &m_chorusRight, &m_vibrato, &m_flanger })
        modulator->setSyncValue (static_cast<PitchModulator::SyncValue> (value));
}

void VerodModulation::initialize (const juce::dsp::ProcessSpec& spec)
{
    VerodDspBase::initialize (spec);
    // All four are prepared, not just those of the current mode, so setMode() can switch between
    // them later.
    for (auto* modulator : { &m_chorusLeft, &m_chorusRight, &m_flanger, &m_vibrato })
        modulator->prepare (spec);
    m_chorusHighPass.prepare (spec.sampleRate);
}

void VerodModulation::doEffect (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels == 0)
        return;

    // Channels past the second get neither this high-pass nor a chorus voice.
    if (m_mode == chorus)
        for (int c = 0; c < std::min (numChannels, 2); ++c)
        {
            float* samples = buffer.getWritePointer (c);
            for (int n = 0; n < numSamples; ++n)
                samples[n] = static_cast<float> (m_chorusHighPass.process (static_cast<double> (samples[n]), c, false));
        }

    auto* const* channels = buffer.getArrayOfWritePointers();
    m_flanger.process (channels, numChannels, numSamples);
    m_chorusLeft.process (channels, 1, numSamples);
    // A mono block has no second channel for the right voice.
    if (numChannels > 1)
        m_chorusRight.process (channels + 1, 1, numSamples);
    m_vibrato.process (channels, numChannels, numSamples);
}
