#pragma once

#include "DSP/Base/VerodDspBase.h"
#include "DSP/BitCrusher/CubeRootQuantiser.h"
#include "DSP/BitCrusher/MPEGCombFilter.h"
#include "Platform/Avx2Clones.h"

// Tilt, cube-root quantiser and sample-and-hold rate reduction, optionally only on transients,
// followed by the comb wash.
class VerodBitCrusher : public VerodDspBase
{
public:
    VerodBitCrusher();

    // Built once: an identifier made from text takes the framework's string-pool lock, and
    // the audio thread compares effect types every block.
    juce::Identifier getType() const override { return k_type; }
    inline static const juce::Identifier k_type { "Bitcrusher" };

    void setBits (float percent);
    void setSampleRate (float hz);
    void setWash (float percent);
    void setDynamics (float percent);
    void setTone (float percent);

    double getLevels() const noexcept { return m_quantisers[0].rounding.getLevels(); }
    const MPEGCombFilter& getWash() const noexcept { return m_wash; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void doEffect (juce::AudioBuffer<float>& buffer) override;
    // The body of doEffect(), built for AVX2 as well (a virtual function cannot be cloned itself).
    VEROD_AVX2_CLONES void renderBlock (juce::AudioBuffer<float>& buffer);

private:
    struct Quantiser
    {
        CubeRootQuantiser rounding;
        double crushTarget = 1.0;
        ZuzevUvi::Smoothing::SmootherGeneric<double> smoother { 20.0, 0.0 };
    };

    struct RateReducer
    {
        double deviceRate = 44100.0;
        double targetRate = 44100.0;
        double held = 0.0;
        double ratio = 1.0;
        double counter = 0.0;
        double offset = 0.0;
        double previous = 0.0;

        void updateRatio() noexcept;
        double process (double value) noexcept;
    };

    std::array<Quantiser, 2> m_quantisers;
    std::array<RateReducer, 2> m_rateReducers;
    MPEGCombFilter m_wash;
    ZuzevUvi::FilterIIR::StereoBiquad m_preShelf { BiquadDesign::highShelf, 750.0, 0.5, 0.0 };
    ZuzevUvi::FilterIIR::StereoBiquad m_postShelf { BiquadDesign::lowShelf, 750.0, 0.5, 0.0 };
    float m_dynamics = 0.0f;
    std::array<PeakFollower, 2> m_slowFollowers { { { 200.0, 200.0 }, { 200.0, 200.0 } } };
    std::array<PeakFollower, 2> m_fastFollowers { { { 0.1, 30.0 }, { 0.1, 30.0 } } };
};
