/*
 * Crushes up to two channels sample by sample, then hands the whole buffer to the comb wash. A
 * sample is tilted by two shelves, quantised on its cube root, held by the rate reducer and mixed
 * with the untilted input. The setters store values or rebuild coefficients that renderBlock()
 * reads, and initialize() passes the device rate to the stages before the first block.
 */
#include "DSP/BitCrusher/VerodBitCrusher.h"

#include "DSP/Blocks/Levels.h"

#include <cmath>

VerodBitCrusher::VerodBitCrusher() = default;

void VerodBitCrusher::RateReducer::updateRatio() noexcept
{
    // A target rate of 0 Hz or less would hold one value forever (and overflow the hold count).
    ratio = deviceRate / std::max (targetRate, 1.0);
}

double VerodBitCrusher::RateReducer::process (double value) noexcept
{
    // offset is 0 here, so the hold length is the ratio's whole part and φ its fraction.
    const int whole = static_cast<int> (ratio);
    const double fraction = ratio - whole;
    if (counter > whole)
    {
        while (counter > ratio)
            counter -= ratio;
        // A ratio of 2 has no fraction, so every second sample is taken whole; at 2.5 the new held
        // value is half this sample and half the one before.
        held = (1.0 - fraction) * value + fraction * previous;
    }
    counter += 1.0;
    previous = value;
    return held;
}

void VerodBitCrusher::setBits (float percent)
{
    // 0 percent gives 2^16 levels and 100 gives 2. The power of 0.3 puts most of the drop at the
    // low end: 10 percent is already near 2^8.5. A negative percent would give NaN.
    const float exponent = 16.0f - 15.0f * std::pow (percent / 100.0f, 0.3f);
    for (auto& quantiser : m_quantisers)
        quantiser.rounding.setLevels (std::pow (2.0, static_cast<double> (exponent)));
}

void VerodBitCrusher::setSampleRate (float hz)
{
    for (auto& reducer : m_rateReducers)
    {
        reducer.targetRate = static_cast<double> (hz);
        reducer.updateRatio();
    }
}

void VerodBitCrusher::setWash (float percent)
{
    m_wash.setWash (static_cast<double> (percent) / 100.0);
}

void VerodBitCrusher::setDynamics (float percent)
{
    m_dynamics = percent / 100.0f;
}

void VerodBitCrusher::setTone (float percent)
{
    // 50 percent is flat; 100 raises the highs by 10 dB and lowers the lows by 10 dB.
    const double tilt = (static_cast<double> (percent) / 100.0 - 0.5) * 20.0;
    m_preShelf.setGainDb (tilt);
    m_postShelf.setGainDb (-tilt);
}

void VerodBitCrusher::initialize (const juce::dsp::ProcessSpec& spec)
{
    // Prepares the input and output gains that the base applies around doEffect().
    VerodDspBase::initialize (spec);
    for (auto& quantiser : m_quantisers)
        quantiser.smoother.init (spec.sampleRate);
    for (auto& reducer : m_rateReducers)
    {
        reducer.deviceRate = spec.sampleRate;
        reducer.updateRatio();
    }
    m_wash.prepare (spec);
    m_preShelf.prepare (spec.sampleRate);
    m_postShelf.prepare (spec.sampleRate);
    for (auto& follower : m_slowFollowers)
        follower.prepare (spec.sampleRate);
    for (auto& follower : m_fastFollowers)
        follower.prepare (spec.sampleRate);
}

void VerodBitCrusher::doEffect (juce::AudioBuffer<float>& buffer)
{
    renderBlock (buffer);
}

void VerodBitCrusher::renderBlock (juce::AudioBuffer<float>& buffer)
{
    // The quantisers, reducers, followers and shelf states exist for two channels only.
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    const double dynamics = static_cast<double> (m_dynamics);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto ch = static_cast<size_t> (c);
        auto& quantiser = m_quantisers[ch];
        float* samples = buffer.getWritePointer (c);
        for (int n = 0; n < numSamples; ++n)
        {
            const double x = static_cast<double> (samples[n]);
            // Measured on the untilted input, so the tone setting does not change what counts as a
            // transient.
            const double level = ZuzevUvi::Dsp::levelAbove96Db (x);
            const double slow = m_slowFollowers[ch].next (level);
            const double fast = m_fastFollowers[ch].next (level);
            const double transient = std::min (std::max (0.0, fast - slow) / 48.0, 1.0);

            const double tilted = m_postShelf.process (m_preShelf.process (x, c), c);
            // Quantising the cube root spends the levels evenly on a loudness-like scale.
            const double q = quantiser.rounding.quantise (tilted);
            // Cubing undoes the root: with 2 levels, 0.1 has a root of 0.464, which rounds to 0.5
            // and comes out as 0.125.
            const double crushed = q * q * q;
            const double k = quantiser.smoother.next (quantiser.crushTarget);
            const double blended = k * crushed + (1.0 - k) * tilted;

            const double held = m_rateReducers[ch].process (blended);
            // Dynamics of 0 gives the held signal alone, and 1 fades from the input to it by
            // transient strength. At 0.5 a full transient gives 0.75 held and 0.25 input.
            const double y = (1.0 - dynamics) * held + dynamics * (transient * dynamics * held + (1.0 - transient * dynamics) * x);
            samples[n] = static_cast<float> (y);
        }
    }

    m_wash.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
}
