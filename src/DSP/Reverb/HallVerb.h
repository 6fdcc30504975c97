#pragma once

#include "DSP/Blocks/SmootherGeneric.h"
#include "DSP/Reverb/AllPass3DetunedMultiStage.h"
#include "DSP/Reverb/DelayMultiChan.h"
#include "DSP/Reverb/ReverbMath.h"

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
    // Runs the ring line by line, as a machine without SSE2 does, instead of four lines at a
    // time; both give the same samples.
    void usePortableSteps (bool portable) noexcept { m_portableSteps = portable; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override;
    void processBuffer (juce::AudioBuffer<float>& buffer) override;

private:
    static constexpr int k_allPassLines = Channels * Stages * AllPasses;
    static constexpr int k_delayLines = Channels * Stages;

    void updateDelayTimes();
    // One sample through the ring, leaving what each delay line passes on in stage[2j + ch]:
    // runStages() four lines at a time, runStagesOneByOne() line by line.
#if defined(__SSE2__)
    void runStages (std::array<float, k_delayLines>& stage, double xL, double xR) noexcept;
#endif
    void runStagesOneByOne (std::array<float, k_delayLines>& stage, double xL, double xR) noexcept;
    void generateLfos() noexcept
    {
        auto& lfos = m_allPasses.getLfos();
        m_portableSteps ? lfos.generateLfosOneByOne() : lfos.generateLfos();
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
    bool m_portableSteps = false;
    // Frames, up to a line's length, for which every line wrote only zeros.
    int m_silentFrames = 0;
    ZuzevUvi::ReverbAlgo::DampingBank<k_delayLines> m_highCuts { ZuzevUvi::ReverbAlgo::DampingFilter::highCut, 20000.0 };
    ZuzevUvi::ReverbAlgo::DampingBank<k_delayLines> m_lowCuts { ZuzevUvi::ReverbAlgo::DampingFilter::lowCut, 20.0 };
};

extern template class HallVerb<2, 4, 2>;
} // namespace Rorav
