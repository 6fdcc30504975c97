#pragma once

#include "DSP/Blocks/SmootherGeneric.h"
#include "DSP/Reverb/AllPass3DetunedMultiStage.h"
#include "DSP/Reverb/DelayMultiChan.h"
#include "DSP/Reverb/ReverbMath.h"
#include "Platform/Avx2Clones.h"

namespace Rorav
{
// Stereo hall: a ring of four stages, each two detuned all-passes per channel, a delay line per
// channel and damping; every stage takes the dry input plus the previous stage's output times a
// feedback gain from the decay length. Size scales every delay time by 0.2 * 25^(size/100).
template <int Channels, int Stages, int AllPasses>
class HallVerb : public MixableEffectBase
{
    static_assert (Channels == 2 && AllPasses == 2, "the ring is a stereo pair of two all-passes per stage");

public:
    HallVerb();

    // Size in percent; glides over 50 ms once prepared, jumps before.
    void setSize (double percent);
    // Decay length in percent (65 ms of decay per percent).
    void setLength (double percent);
    void setDampHi (double hz);
    void setDampLo (double hz);
    void setDetuneSpeed (double hz);
    void setDetuneDepth (double ms);
    void reset();

    double getFeedbackGain() const noexcept { return m_feedbackGain; }
    float getSizeFactor() const noexcept { return m_sizeFactor; }
    float getAllPassDelayMs (int line) const noexcept { return m_allPasses.getDelayMs (line); }
    float getDelayLineMs (int line) const noexcept { return m_delayLineMs[static_cast<size_t> (line)]; }
    bool isRecomputePending() const noexcept { return m_recompute; }
    // How the ring runs: line by line (portable), four lines at a time (SSE2) or eight (AVX2). All
    // give the same samples; a hall starts on the widest the machine has, and a choice the
    // machine lacks falls back to the next narrower.
    enum class Steps
    {
        portable,
        fourAtATime,
        wide
    };
    void setSteps (Steps steps) noexcept;
    Steps getSteps() const noexcept { return m_steps; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    static constexpr int k_allPassLines = Channels * Stages * AllPasses;
    static constexpr int k_delayLines = Channels * Stages;

    void updateDelayTimes();
    // The block's samples through the ring; built for AVX2 as well (the wide steps stay calls of their own).
    VEROD_AVX2_CLONES void processSamples (float* left, float* right, int numSamples) noexcept;
    // One sample through the ring, leaving what each delay line passes on in stage[2j + ch]:
    // runStagesWide() eight lines at a time, runStages() four, runStagesOneByOne() one.
#if defined(__SSE2__)
    void runStages (std::array<float, k_delayLines>& stage, double xL, double xR) noexcept;
    __attribute__ ((target ("avx2"))) void runStagesWide (std::array<float, k_delayLines>& stage, double xL, double xR) noexcept;
#endif
    void runStagesOneByOne (std::array<float, k_delayLines>& stage, double xL, double xR) noexcept;
    void generateLfos() noexcept
    {
        auto& lfos = m_allPasses.getLfos();
        m_steps == Steps::portable ? lfos.generateLfosOneByOne() : lfos.generateLfos();
    }
    bool isStateSilent() const noexcept;

    std::array<double, 2> m_feedbackPair { 0.0, 0.0 };
    double m_length = 0.0;
    double m_feedbackGain = 0.0;
    double m_size = 50.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> m_sizeRamp { 0.0f };
    bool m_recompute = true;
    ZuzevUvi::Smoothing::SmootherGeneric<double> m_sizeFollower { 500.0, 1.0 };
    float m_sizeFactor = 1.0f;
    AllPass3DetunedMultiStage<250, Channels, Stages, AllPasses> m_allPasses;
    ZuzevUvi::ReverbAlgo::DelayMultiChan<250, k_delayLines> m_delayLines;
    std::array<float, k_delayLines> m_delayLineMs {};
    bool m_hasDirectLine = false;
    Steps m_steps = Steps::portable;
    // Frames, up to a line's length, for which every line wrote only zeros.
    int m_silentFrames = 0;
    ZuzevUvi::ReverbAlgo::DampingBank<k_delayLines> m_highCuts { ZuzevUvi::ReverbAlgo::DampingFilter::highCut, 20000.0 };
    ZuzevUvi::ReverbAlgo::DampingBank<k_delayLines> m_lowCuts { ZuzevUvi::ReverbAlgo::DampingFilter::lowCut, 20.0 };
};

extern template class HallVerb<2, 4, 2>;
} // namespace Rorav
