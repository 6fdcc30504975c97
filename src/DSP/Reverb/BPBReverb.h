/*
 * Declares a stereo spring reverb whose state is held per channel, apart from the two input
 * filters, which keep both channels in one object and are told which to use. Parameters arrive
 * through the setters, and processSample() or processBuffer() picks up size and length changes on
 * the next sample.
 */
#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/Blocks/SmootherGeneric.h"
#include "DSP/Reverb/SpringBlocks.h"

#include <array>

// Spring: band-limited input, a 35-stage dispersive all-pass cascade (the chirp of a spring), two
// damped detuned all-passes and three damped combs in parallel per channel.
class BPBReverb : public MixableEffectBase
{
public:
    static constexpr int k_dispersionStages = 35;

    BPBReverb();

    // Size factor (0.2 * 25^(size/100)); comb delays glide to it over about 100 ms.
    void setSizeFactor (double factor) noexcept;
    // Time for the tail to fall by 60 dB. A change reaches the comb gains in one step, without a
    // glide of its own.
    void setLengthMs (double ms) noexcept;
    void setDampLoFreq (float hz);
    void setDampHiFreq (float hz);
    // Replaces both values with the reverb output.
    void processSample (double& left, double& right);
    void reset();

    // Left stage 0 speaks for all stages, which share one break frequency and rate.
    double getDispersionCoefficient() const noexcept { return m_leftDispersion[0].coefficient; }
    // Left channel only; index must be 0 to 2 and is not checked.
    double getCombGain (int index) const noexcept { return m_leftCombs[static_cast<size_t> (index)].getGain(); }
    // While the size glides this follows the delay last given to the comb, not the target.
    double getCombDelayMs (int index) const noexcept { return m_leftCombs[static_cast<size_t> (index)].getDelayMs(); }

protected:
    using MixableEffectBase::processSample;
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    // Holds the last four inputs and outputs of one channel, so left and right each need their own
    // cascade.
    struct DispersionStage
    {
        double breakFrequency = 2500.0;
        double sampleRate = 44100.0;
        double coefficient = 0.0;
        double x1 = 0.0, x2 = 0.0, x3 = 0.0, x4 = 0.0;
        double y1 = 0.0, y2 = 0.0, y3 = 0.0, y4 = 0.0;

        void prepare (double rate) noexcept;
        // The all-pass (c + z^-4) / (1 + c z^-4).
        double process (double x) noexcept;
        void clear() noexcept { x1 = x2 = x3 = x4 = y1 = y2 = y3 = y4 = 0.0; }
    };

    using Dispersion = std::array<DispersionStage, k_dispersionStages>;
    using Combs = std::array<CombDamp<1000>, 3>;
    using Detuners = std::array<ZuzevUvi::ReverbAlgo::Detune, 3>;
    using Filters = std::array<ZuzevUvi::ReverbAlgo::DampingFilter, 3>;
    using AllPasses = std::array<AllPassDampDetuned<10>, 2>;

    void updateDelayTimes();
    double processChannel (double x, int channel, Dispersion& dispersion, AllPasses& allPasses, Combs& combs,
                           Detuners& detuners, Filters& highCuts, Filters& lowCuts);

    // True at the start so that the first sample sets the comb gains, then for as long as the size
    // glides.
    bool m_recompute = true;
    Combs m_leftCombs;
    Combs m_rightCombs;
    Detuners m_leftDetuners;
    Detuners m_rightDetuners;
    Dispersion m_leftDispersion;
    Dispersion m_rightDispersion;
    ZuzevUvi::FilterIIR::StereoBiquad m_lowPass { BiquadDesign::lowPass, 3800.0, 0.5, 0.0 };
    // Runs ahead of m_lowPass in processChannel().
    ZuzevUvi::FilterIIR::StereoBiquad m_highPass { BiquadDesign::highPass, 80.0, 0.5, 0.0 };
    AllPasses m_leftAllPasses;
    AllPasses m_rightAllPasses;
    Filters m_leftHighCuts, m_rightHighCuts, m_leftLowCuts, m_rightLowCuts;
    // The target; the factor in use is the current value of m_sizeFollower.
    double m_sizeFactor = 1.0;
    double m_lengthMs = 1000.0;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_sizeFollower { 500.0, 1.0 };
};
