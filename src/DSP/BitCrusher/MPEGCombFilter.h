/*
 * Declares a stereo stage whose single control, the wash amount, sets a resting point and a range,
 * while the signal's transients move the comb times and cutoff within them. The followers, combs
 * and smoothers carry state from one sample to the next, so samples must arrive in order.
 */
#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/Blocks/Delay.h"
#include "DSP/Blocks/PeakFollower.h"
#include "DSP/Blocks/SmootherGeneric.h"
#include "DSP/Blocks/VolumeStereo.h"

#include <array>

// The bit-crusher's wash: transient-driven short comb echoes under a low-pass that opens on onsets.
class MPEGCombFilter : public MixableEffectBase
{
public:
    MPEGCombFilter();

    // w in 0..1: sets the comb range, the resting low-pass frequency and the stage's own mix.
    void setWash (double w);

    double getWash() const noexcept { return m_wash; }
    double getCombBaseMs() const noexcept { return m_combBase; }
    double getCombTopMs() const noexcept { return m_combTop; }
    double getBaseFrequency() const noexcept { return m_baseFrequency; }

protected:
    using MixableEffectBase::processSample;
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    void processSample (double& left, double& right);

    double m_combTimeA = 0.023, m_combTimeB = 6.0;
    double m_combBase = 0.023, m_combTop = 6.0;
    double m_openFrequency = 20000.0, m_closedFrequency = 2000.0;
    double m_baseFrequency = 2000.0;
    double m_wash = 0.0;
    // A starting value only; initialize() replaces it with one millisecond's worth of samples.
    int m_updatePeriod = 32;
    int m_updateCounter = 0;
    ZuzevUvi::FilterIIR::StereoBiquad m_lowPass { BiquadDesign::lowPass, 1000.0, 0.5, 0.0 };
    PeakFollower m_slowLeft { 200.0, 200.0 }, m_fastLeft { 0.1, 200.0 };
    PeakFollower m_slowRight { 200.0, 200.0 }, m_fastRight { 0.1, 200.0 };
    // The feedback of 0.65 makes echoes fade to about a thousandth in 16 passes. The 50 ms
    // capacity leaves ample room for the longest time setWash() asks for, 12 ms at w = 1.
    std::array<Delay<50>, 4> m_combs { { { 6.0, 0.65 }, { 6.0, 0.65 }, { 6.0, 0.65 }, { 6.0, 0.65 } } };
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_leftCombTime { 0.0 }, m_rightCombTime { 0.0 };
    // A linear gain of about -3 dB.
    VolumeStereo m_outputGain { 0.7079457843841379, 20.0 };
};
