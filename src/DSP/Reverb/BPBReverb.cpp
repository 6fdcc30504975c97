/*
 * Turns stereo input into a spring-like reverb tail one sample at a time. The two channels run the
 * same chain on separate state and differ only in comb delays and detuner settings, which keeps
 * the sides from matching. Size and length setters only store a value and raise m_recompute; the
 * next processSample() turns them into comb delays and gains before either channel runs. The
 * damping setters act on their filters at once. initialize() has to supply the real sample rate
 * before audio runs, since the constructor prepares for 44100 Hz.
 */
#include "DSP/Reverb/BPBReverb.h"

#include "DSP/Reverb/ReverbMath.h"

#include <cmath>

namespace
{
using ZuzevUvi::ReverbAlgo::DampingFilter;

// Comb delays at size factor 1: 0.7 times a set of primes, slightly different per side.
constexpr std::array<double, 3> k_leftCombMs { 0.7 * 51, 0.7 * 61, 0.7 * 69 };
constexpr std::array<double, 3> k_rightCombMs { 0.7 * 47, 0.7 * 59, 0.7 * 73 };

// One filter for each of the three combs of a channel, all of the same kind.
std::array<DampingFilter, 3> makeFilters (DampingFilter::Kind kind)
{
    return { DampingFilter (kind), DampingFilter (kind), DampingFilter (kind) };
}

std::array<CombDamp<1000>, 3> makeCombs (const std::array<double, 3>& delays)
{
    return { CombDamp<1000> (delays[0], 100.0, 7500.0), CombDamp<1000> (delays[1], 100.0, 7500.0),
             CombDamp<1000> (delays[2], 100.0, 7500.0) };
}

std::array<AllPassDampDetuned<10>, 2> makeAllPasses()
{
    return { AllPassDampDetuned<10> (5.0, 0.2), AllPassDampDetuned<10> (1.7, 0.2) };
}
} // namespace

// Maps the break frequency to the all-pass coefficient. With 2500 Hz at 44100 Hz, if
// designFrequency() leaves it unchanged, t is about 0.18 and the coefficient about -0.695. Any
// positive t keeps the magnitude below 1, which the feedback through y4 needs to stay stable. The
// sample history is left as it is; clear() empties it.
void BPBReverb::DispersionStage::prepare (double rate) noexcept
{
    sampleRate = rate;
    const double t = std::tan (3.14159265359 * ZuzevUvi::FilterIIR::designFrequency (breakFrequency, rate) / rate);
    coefficient = (t - 1.0) / (t + 1.0);
}

// With a negative coefficient the delay is longest at 0 Hz and shortest at an eighth of the sample
// rate, so lows trail highs. At -0.695 one stage delays the lowest frequencies by about 22 samples
// and those at rate / 8 by under one; the cascade multiplies that spread by 35.
double BPBReverb::DispersionStage::process (double x) noexcept
{
    const double y = coefficient * x + x4 - coefficient * y4;
    // Oldest first: moving x1 before x4 is filled would copy the new sample through the whole
    // history.
    x4 = x3; x3 = x2; x2 = x1; x1 = x;
    y4 = y3; y3 = y2; y2 = y1; y1 = y;
    return y;
}

BPBReverb::BPBReverb()
    : m_leftCombs (makeCombs (k_leftCombMs)), m_rightCombs (makeCombs (k_rightCombMs)),
      m_leftDetuners { { { 0.13, 3.0 }, { 0.31, 5.0 }, { 0.43, 7.0 } } },
      m_rightDetuners { { { 0.17, 2.7 }, { 0.33, 5.3 }, { 0.41, 8.1 } } },
      m_leftAllPasses (makeAllPasses()), m_rightAllPasses (makeAllPasses()),
      m_leftHighCuts (makeFilters (DampingFilter::highCut)), m_rightHighCuts (makeFilters (DampingFilter::highCut)),
      m_leftLowCuts (makeFilters (DampingFilter::lowCut)), m_rightLowCuts (makeFilters (DampingFilter::lowCut))
{
    // A stage left at its default coefficient of 0 would be a plain four-sample delay without
    // dispersion.
    for (auto* dispersion : { &m_leftDispersion, &m_rightDispersion })
        for (auto& stage : *dispersion)
            stage.prepare (44100.0);
    m_sizeFollower.setTimeMs (100.0);
    m_sizeFollower.init (44100.0);
    // The follower starts at 1.0, the default of m_sizeFactor.
    m_sizeFollower.setCurrentAndPrevious (1.0, -1.0);
}

void BPBReverb::setSizeFactor (double factor) noexcept
{
    m_sizeFactor = factor;
    m_recompute = true;
}

void BPBReverb::setLengthMs (double ms) noexcept
{
    m_lengthMs = ms;
    m_recompute = true;
}

void BPBReverb::setDampLoFreq (float hz)
{
    for (size_t i = 0; i < 3; ++i)
    {
        m_leftLowCuts[i].setCutoff (static_cast<double> (hz));
        m_rightLowCuts[i].setCutoff (static_cast<double> (hz));
    }
}

void BPBReverb::setDampHiFreq (float hz)
{
    for (size_t i = 0; i < 3; ++i)
    {
        m_leftHighCuts[i].setCutoff (static_cast<double> (hz));
        m_rightHighCuts[i].setCutoff (static_cast<double> (hz));
    }
}

// Empties the signal history only. The size follower and m_recompute are not touched, so a glide
// under way carries on afterwards.
void BPBReverb::reset()
{
    for (auto* combs : { &m_leftCombs, &m_rightCombs })
        for (auto& comb : *combs)
            comb.reset();
    for (auto* detuners : { &m_leftDetuners, &m_rightDetuners })
        for (auto& detuner : *detuners)
            detuner.clear();
    for (auto* dispersion : { &m_leftDispersion, &m_rightDispersion })
        for (auto& stage : *dispersion)
            stage.clear();
    m_lowPass.clear();
    m_highPass.clear();
    for (auto* allPasses : { &m_leftAllPasses, &m_rightAllPasses })
        for (auto& allPass : *allPasses)
            allPass.reset();
    for (auto* filters : { &m_leftHighCuts, &m_rightHighCuts, &m_leftLowCuts, &m_rightLowCuts })
        for (auto& filter : *filters)
            filter.clear();
}

void BPBReverb::initialize (const juce::dsp::ProcessSpec& spec)
{
    const double rate = spec.sampleRate;
    m_highPass.prepare (rate);
    m_lowPass.prepare (rate);
    for (size_t i = 0; i < 3; ++i)
    {
        m_leftCombs[i].init (rate);
        m_leftDetuners[i].init (rate);
        m_rightCombs[i].init (rate);
        m_rightDetuners[i].init (rate);
        for (auto* filters : { &m_leftHighCuts, &m_rightHighCuts, &m_leftLowCuts, &m_rightLowCuts })
            (*filters)[i].prepare (rate);
    }
    for (auto* dispersion : { &m_leftDispersion, &m_rightDispersion })
        for (auto& stage : *dispersion)
            stage.prepare (rate);
    for (auto* allPasses : { &m_leftAllPasses, &m_rightAllPasses })
        for (auto& allPass : *allPasses)
            allPass.init (rate);
    m_sizeFollower.init (rate);
}

// Moves the size one step towards its target and refits all six combs. It runs once per sample
// while the factor still changes; the first step that leaves it unchanged clears m_recompute,
// which spares the std::pow calls until a setter raises the flag again.
void BPBReverb::updateDelayTimes()
{
    const double before = m_sizeFollower.getCurrent();
    const double factor = m_sizeFollower.next (m_sizeFactor);
    m_recompute = factor != before;

    auto update = [this, factor] (Combs& combs, const std::array<double, 3>& delays)
    {
        for (size_t i = 0; i < 3; ++i)
        {
            // Factor 5, the top of the size range, stretches the longest comb from 51.1 to 255.5
            // ms.
            const double delay = delays[i] * factor;
            combs[i].setDelayMs (delay);
            // Each pass through the comb must lose its share of 60 dB, so the tail falls to 0.001
            // after m_lengthMs whatever the delay. For 35.7 ms and a length of 1000 ms the gain is
            // 0.001^0.0357, about 0.78. A length of zero or less gives gain 0 and avoids the
            // division.
            combs[i].setGain (m_lengthMs > 0.0 ? std::pow (0.001, delay / m_lengthMs) : 0.0);
        }
    };
    update (m_leftCombs, k_leftCombMs);
    update (m_rightCombs, k_rightCombMs);
}

double BPBReverb::processChannel (double x, int channel, Dispersion& dispersion, AllPasses& allPasses, Combs& combs,
                                  Detuners& detuners, Filters& highCuts, Filters& lowCuts)
{
    x = m_lowPass.process (m_highPass.process (x, channel), channel);
    for (auto& stage : dispersion)
        x = stage.process (x);
    for (auto& allPass : allPasses)
        x = allPass.process (x);

    double sum = 0.0;
    for (size_t i = 0; i < 3; ++i)
    {
        // A fresh copy per comb, because the three run in parallel on the same input. Detuning and
        // the two cuts follow the comb, outside its feedback loop, so they colour the output
        // without changing the decay.
        double y = x;
        combs[i].process (y);
        y = detuners[i].process (y);
        sum += lowCuts[i].process (highCuts[i].process (y));
    }
    // Averages the combs, then lifts the result by 1.5: half the sum in all.
    return sum / 3.0 * 1.5;
}

void BPBReverb::processSample (double& left, double& right)
{
    // Before both channels, so left and right use the same size factor within a sample.
    if (m_recompute)
        updateDelayTimes();
    left = processChannel (left, 0, m_leftDispersion, m_leftAllPasses, m_leftCombs, m_leftDetuners, m_leftHighCuts, m_leftLowCuts);
    right = processChannel (right, 1, m_rightDispersion, m_rightAllPasses, m_rightCombs, m_rightDetuners, m_rightHighCuts, m_rightLowCuts);
}

void BPBReverb::processBuffer (juce::AudioBuffer<float>& buffer)
{
    ZuzevUvi::ReverbAlgo::processStereoInDouble (buffer, [this] (double& left, double& right) { processSample (left, right); });
}
