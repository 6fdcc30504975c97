#pragma once

#include "DSP/Base/VerodDspBase.h"
#include "DSP/Blocks/PeakFollower.h"
#include "DSP/Blocks/RingDelayLine.h"
#include "DSP/Saturation/MultiDirt.h"

// Tilt pre-emphasis, one of four saturation models, de-emphasis, a negative-feedback comb and a
// transient-dependent blend back to the undistorted signal.
class VerodSaturation : public VerodDspBase
{
public:
    VerodSaturation() = default;

    // Built once: an identifier made from text takes the framework's string-pool lock, and
    // the audio thread compares effect types every block.
    juce::Identifier getType() const override { return k_type; }
    inline static const juce::Identifier k_type { "Saturation" };
    void setMode (int mode) override;

    void setDrive (float percent);
    void setFeedback (float percent);
    void setFrequency (float hz);
    void setDynamics (float percent);
    void setTone (float percent);

    MultiDirt& getDirt() noexcept { return m_dirt; }
    float getDelayTargetSamples() const noexcept { return m_delayTime.getTargetValue(); }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void doEffect (juce::AudioBuffer<float>& buffer) override;

private:
    static constexpr int k_dirtRun = 256;

    // count samples of the de-emphasis, comb and blend; left and right hold the input and take
    // the output, dirtLeft and dirtRight are what the models made of that input.
    void processCombAndBlend (float* left, float* right, const float* dirtLeft, const float* dirtRight, int count, float maxDelay) noexcept;

    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Shelf = ZuzevUvi::FilterIIR::StereoBiquad;

    float m_driveFraction = 1.0f;
    int m_mode = 0;
    Shelf m_preHighShelf { BiquadDesign::highShelf, 750.0, 0.5, 0.0 };
    Shelf m_preLowShelf { BiquadDesign::lowShelf, 750.0, 0.5, 0.0 };
    Shelf m_deHighShelf { BiquadDesign::highShelf, 750.0, 0.5, 0.0 };
    Shelf m_deLowShelf { BiquadDesign::lowShelf, 750.0, 0.5, 0.0 };
    MultiDirt m_dirt;
    RingDelayLine m_feedbackDelay { 24000 };
    Ramp m_feedbackLeft { 0.0f };
    Ramp m_feedbackRight { 0.0f };
    Ramp m_delayTime { 0.0f };
    PeakFollower m_slowFollower { 200.0, 200.0 };
    PeakFollower m_fastFollower { 0.1, 10.0 };
    Ramp m_dynamics { 0.0f };
};
