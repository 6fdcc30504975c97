#include "DSP/Reverb/HallVerb.h"

#include <cmath>

namespace Rorav
{
namespace
{
using ZuzevUvi::ReverbAlgo::DampingFilter;

// Base delays in ms at size 50: the sixteen all-pass lines (line 4j + 2a + ch), then the eight
// delay lines (2j left, 2j + 1 right).
constexpr std::array<float, 24> k_delayTable {
    13.3f, 15.1f, 23.1f, 21.9f, //
    17.7f, 19.9f, 31.3f, 29.1f, //
    21.9f, 23.7f, 33.1f, 31.7f, //
    27.1f, 29.9f, 37.3f, 33.7f, //
    49.7f, 51.3f, 53.3f, 57.3f, 63.3f, 67.3f, 71.3f, 73.7f,
};

template <size_t N>
std::array<DampingFilter, N> makeFilters (DampingFilter::Kind kind, double cutoff)
{
    return [&]<size_t... I> (std::index_sequence<I...>) { return std::array<DampingFilter, N> { ((void) I, DampingFilter (kind, cutoff))... }; }(std::make_index_sequence<N>());
}
} // namespace

template <int Channels, int Stages, int AllPasses>
HallVerb<Channels, Stages, AllPasses>::HallVerb()
    : m_highCuts (makeFilters<k_delayLines> (DampingFilter::highCut, 20000.0)),
      m_lowCuts (makeFilters<k_delayLines> (DampingFilter::lowCut, 20.0))
{
    // The follower keeps the 100 ms coefficient of 44.1 kHz whatever the rate.
    m_sizeFollower.setTimeMs (100.0);
    m_sizeFollower.init (44100.0);
    m_sizeFollower.setCurrentAndPrevious (1.0, -1.0);

    for (int k = 0; k < k_allPassLines; ++k)
        m_allPasses.setGain (k, -0.71f);
    for (int group = 0; group < 4; ++group)
        m_allPasses.getLfos().setPhaseOffset (4 * group, static_cast<float> (group * juce::MathConstants<double>::halfPi));
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setSize (double percent)
{
    m_size = percent;
    m_sizeRamp.setTargetValue (static_cast<float> (percent));
    m_recompute = true;
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setLength (double percent)
{
    m_length = percent;
    m_recompute = true;
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setDampHi (double hz)
{
    for (auto& filter : m_highCuts)
        filter.setCutoff (hz);
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setDampLo (double hz)
{
    for (auto& filter : m_lowCuts)
        filter.setCutoff (hz);
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setDetuneSpeed (double hz)
{
    for (int k = 0; k < k_allPassLines; ++k)
        m_allPasses.getLfos().setFrequency (k, static_cast<float> (hz));
    m_allPasses.getLfos().calcPhaseInc();
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::setDetuneDepth (double ms)
{
    for (int k = 0; k < k_allPassLines; ++k)
        m_allPasses.setDepthMs (k, static_cast<float> (ms));
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::reset()
{
    m_allPasses.clear();
    m_delayLines.clear();
    m_feedbackPair = { 0.0, 0.0 };
    for (auto& filter : m_highCuts)
        filter.clear();
    for (auto& filter : m_lowCuts)
        filter.clear();
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::initialize (const juce::dsp::ProcessSpec& spec)
{
    m_delayLines.prepare (spec);
    m_allPasses.prepare (spec);
    for (auto& filter : m_highCuts)
        filter.prepare (spec.sampleRate);
    for (auto& filter : m_lowCuts)
        filter.prepare (spec.sampleRate);
    m_sizeRamp.reset (static_cast<int> (std::floor (0.05 * spec.sampleRate)));
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::updateDelayTimes()
{
    const float size = m_sizeRamp.getNextValue();
    const double factor = 0.2 * std::pow (25.0, static_cast<double> (size) / 100.0);
    // A path of 200 * factor ms loses 60 dB over the decay length.
    m_feedbackGain = m_length > 0.0 ? std::pow (0.001, 200.0 * factor / (m_length / 100.0 * 6500.0)) : 0.0;

    const double before = m_sizeFollower.getCurrent();
    const bool moved = m_sizeFollower.next (size) != before;
    m_recompute = moved || m_sizeRamp.isSmoothing();

    m_sizeFactor = static_cast<float> (factor);
    for (int k = 0; k < k_allPassLines; ++k)
        m_allPasses.setDelayMs (k, k_delayTable[static_cast<size_t> (k)] * m_sizeFactor);
    for (int k = 0; k < k_delayLines; ++k)
    {
        m_delayLineMs[static_cast<size_t> (k)] = k_delayTable[static_cast<size_t> (k_allPassLines + k)] * m_sizeFactor;
        m_delayLines.setDelayMs (k, m_delayLineMs[static_cast<size_t> (k)]);
    }
}

template <int Channels, int Stages, int AllPasses>
void HallVerb<Channels, Stages, AllPasses>::processBuffer (juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    float* leftChannel = buffer.getWritePointer (0);
    float* rightChannel = buffer.getWritePointer (numChannels > 1 ? 1 : 0);

    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        if (m_recompute)
            updateDelayTimes();
        m_allPasses.getLfos().generateLfos();
        m_allPasses.calcDetunedReadIndices();

        const double xL = leftChannel[n];
        const double xR = rightChannel[n];
        const double g = m_feedbackGain;
        double previousL = m_feedbackPair[0], previousR = m_feedbackPair[1];
        double sumL = 0.0, sumR = 0.0;

        for (int j = 0; j < Stages; ++j)
        {
            // Stages 0 and 2 cross left and right, so the ring mixes the channels.
            const bool cross = (j % 2) == 0;
            const auto inL = static_cast<float> (xL + g * (cross ? previousR : previousL));
            const auto inR = static_cast<float> (xR + g * (cross ? previousL : previousR));

            const float apL = m_allPasses.processLine (4 * j + 2, m_allPasses.processLine (4 * j, inL));
            const float apR = m_allPasses.processLine (4 * j + 3, m_allPasses.processLine (4 * j + 1, inR));

            const int lineL = 2 * j, lineR = 2 * j + 1;
            const float curL = m_delayLines.readCurrent (lineL, apL), olderL = m_delayLines.readOlder (lineL);
            const float curR = m_delayLines.readCurrent (lineR, apR), olderR = m_delayLines.readOlder (lineR);
            m_delayLines.write (lineL, apL);
            m_delayLines.write (lineR, apR);
            const auto fracL = static_cast<double> (m_delayLines.getFraction (lineL));
            const auto fracR = static_cast<double> (m_delayLines.getFraction (lineR));
            const auto outL = static_cast<float> (static_cast<double> (curL) * (1.0 - fracL) + static_cast<double> (olderL) * fracL);
            const auto outR = static_cast<float> (static_cast<double> (curR) * (1.0 - fracR) + static_cast<double> (olderR) * fracR);

            const auto stageL = static_cast<float> (m_highCuts[static_cast<size_t> (lineL)].process (
                static_cast<float> (m_lowCuts[static_cast<size_t> (lineL)].process (outL))));
            const auto stageR = static_cast<float> (m_highCuts[static_cast<size_t> (lineR)].process (
                static_cast<float> (m_lowCuts[static_cast<size_t> (lineR)].process (outR))));
            sumL += static_cast<double> (stageL);
            sumR += static_cast<double> (stageR);
            previousL = stageL;
            previousR = stageR;
        }
        m_delayLines.advance();

        m_feedbackPair = { previousL, previousR };
        leftChannel[n] = static_cast<float> (0.5 * sumL);
        rightChannel[n] = static_cast<float> (0.5 * sumR);

        m_allPasses.updateReadIndices();
        m_allPasses.updateWriteIndices();
    }
}

template class HallVerb<2, 4, 2>;
} // namespace Rorav
