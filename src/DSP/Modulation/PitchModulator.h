#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Blocks/BiquadDesign.h"
#include "DSP/Blocks/PeakFollower.h"
#include "DSP/Blocks/SweptDelayLine.h"
#include "DSP/Delay/VerodDelay.h"
#include "Platform/Avx2Clones.h"

#include <cstdint>

// A delay line whose time an LFO sweeps (sine, two parabolas or smoothed noise) at a free or
// tempo-synced rate, with feedback and an optional transient detector that narrows the sweep on
// loud onsets. Outputs the delayed signal; the base mix blends it with the input.
class PitchModulator : public MixableEffectBase
{
public:
    using SyncValue = VerodDelay::SyncValue;
    static constexpr int k_maxDelaySamples = 48000;

    PitchModulator();

    void updateRates();
    void setSyncValue (SyncValue value);
    void setPlayhead (const juce::AudioPlayHead::PositionInfo& position);
    // Depth 0..1 of the sweep between the minimum and maximum delay.
    void setDepth (float depth);
    void setDelayRange (float minMs, float maxMs);
    void setFreeRateHz (double hz) noexcept { m_freeRateHz = hz; }
    void setPhaseOffset (double cycles) { m_phaseOffset.setCurrentAndTargetValue (cycles); }
    void setNoiseSeed (double seed) noexcept { m_noiseSeed = seed; }
    void setUseDynamics (bool on) noexcept { m_useDynamics = on; }
    void clearLine() { m_line.reset(); }

    double getRateHz() const noexcept { return m_rateValue.getTargetValue(); }
    float getDelayMs() const noexcept { return m_delayMs; }
    double getDepthTargetMs() const noexcept { return m_depthMs.getTargetValue(); }
    float getMinDelayMs() const noexcept { return m_minDelayMs; }

    // Written directly by the modulation effect and its parameter set.
    bool m_isSynced = false;
    float m_rateScale = 10.0f;
    float m_feedback = 0.0f;
    int m_shape = 0;       // 0 sine, 1 "Tri Up", 2 "Tri Down"
    int m_shapeChoice = 0; // as chosen; 3 is "Random", which draws smoothed noise

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;
    // The body of processBuffer(), built for AVX2 as well (a virtual function cannot be cloned itself).
    VEROD_AVX2_CLONES void renderBlock (juce::AudioBuffer<float>& buffer);
    void processBufferDry (juce::AudioBuffer<float>&) override {}

private:
    using Smoothed = juce::SmoothedValue<double>;

    double noiseAt (std::int64_t samplePosition) const noexcept;
    // The sweep's delays in ms for count samples from start, before the dynamics and smoothing.
    void lfoDelaysMs (std::int64_t start, int count, double* delaysMs);
    double noiseDelayMs (std::int64_t samplePosition);

    SweptDelayLine m_line { k_maxDelaySamples };
    int m_lineChannels = 0;
    double m_noiseSeed = 0.0;
    double m_rate = 1.0;
    bool m_useDynamics = false;
    double m_increment = 0.1;
    double m_freeRateHz = 1.0;
    double m_syncRateHz = 1.0;
    float m_minDelayMs = 1.0f;
    float m_maxDelayMs = 1.0f;
    float m_depth = 0.0f;
    float m_delayMs = 0.0f;
    std::int64_t m_position = 0;
    // Host sample position seen last while playing; a different one means the host moved on or
    // located, the same one (sub-blocks, or a transport parked at 0) lets the own counter run on.
    std::int64_t m_lastHostPosition = -1;
    Smoothed m_depthMs { 0.0 };
    Smoothed m_incrementValue { 0.0 };
    Smoothed m_rateValue { 0.0 };
    Smoothed m_rateNormalise { 1.0 };
    Smoothed m_phaseOffset { 0.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_delaySmoother { BiquadDesign::lowPass, 4.0, 0.5, 0.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_noiseSmoother { BiquadDesign::lowPass, 0.5, 0.5, 0.0 };
    TempoRecord m_tempo;
    SyncValue m_syncValue = VerodDelay::Bar;
    juce::AudioPlayHead::PositionInfo m_hostPosition;
    PeakFollower m_slowFollower { 1000.0, 1000.0 };
    PeakFollower m_fastFollower { 0.1, 1000.0 };
};
